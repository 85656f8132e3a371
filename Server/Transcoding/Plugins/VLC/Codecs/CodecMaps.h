#ifndef VLC_CodecMaps_INCLUDED
#define VLC_CodecMaps_INCLUDED

#include <gst/gst.h>

#include <cstdint>
#include <string>
#include <vector>

namespace VLC {

class DecoderMap
	/// One entry per VLC codec id of the codec table: the decoder element
	/// families are made from it.
{
public:
	struct Entry
	{
		enum Type
		{
			VIDEO = 0,
			AUDIO = 1
		};

		Entry(Type type, const char* caps, const char* shortName, std::uint32_t codec, const char* module);
		~Entry();

		Type type;
		GstCaps* caps;
		std::string shortName;
		std::uint32_t codec;
		std::string module; /// empty: any module
	};

	static DecoderMap& instance();

	const Entry* entryForCaps(const GstCaps* caps) const;
		/// The first entry whose caps can intersect these, or null.

	const std::vector<Entry*>& entries() const { return _entries; }

	DecoderMap();
	~DecoderMap();

private:
	DecoderMap(const DecoderMap&) = delete;
	DecoderMap& operator=(const DecoderMap&) = delete;

	std::vector<Entry*> _entries;
};

class EncoderMap
	/// The two VLC audio encoders: AAC ("mp4") and AC-3 ("ac3").
{
public:
	struct Entry
	{
		enum Type
		{
			AUDIO_ENCODER = 0
		};

		Entry(Type type, std::uint32_t codec, const char* name, const char* caps, int frameSize, const char* module);
		~Entry();

		Type type;
		std::uint32_t codec;
		std::string name;
		GstCaps* caps;
		int frameSize; /// samples per channel in one input frame
		std::string module;
	};

	static EncoderMap& instance();

	const std::vector<Entry*>& entries() const { return _entries; }

	EncoderMap();
	~EncoderMap();

private:
	EncoderMap(const EncoderMap&) = delete;
	EncoderMap& operator=(const EncoderMap&) = delete;

	std::vector<Entry*> _entries;
};

inline constexpr std::uint32_t fourcc(char a, char b, char c, char d)
	/// VLC's convention: the first character in the lowest byte.
{
	return static_cast<std::uint32_t>(static_cast<unsigned char>(a))
		| (static_cast<std::uint32_t>(static_cast<unsigned char>(b)) << 8)
		| (static_cast<std::uint32_t>(static_cast<unsigned char>(c)) << 16)
		| (static_cast<std::uint32_t>(static_cast<unsigned char>(d)) << 24);
}

} // namespace VLC

#endif // VLC_CodecMaps_INCLUDED
