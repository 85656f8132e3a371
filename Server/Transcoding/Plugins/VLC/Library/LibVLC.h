#ifndef VLC_LibVLC_INCLUDED
#define VLC_LibVLC_INCLUDED

namespace VLC {

class LibVLC
	/// The three libvlc entry points the shared instance needs, with one
	/// use of the VLC libraries while loaded.
{
public:
	struct libvlc_instance_t; /// opaque but for its first member, the core object

	typedef libvlc_instance_t* (*NewFunction)(int, const char* const*);
	typedef void (*ReleaseFunction)(libvlc_instance_t*);
	typedef const char* (*VersionFunction)();

	LibVLC();
		/// Not loaded when the libraries cannot be had; throws
		/// Poco::NotFoundException (giving the use back) for a missing entry
		/// point.
	~LibVLC();

	NewFunction libvlc_new = nullptr;
	ReleaseFunction libvlc_release = nullptr;
	VersionFunction libvlc_get_version = nullptr;
	bool loaded = false;

	static void* coreObject(libvlc_instance_t* instance);
		/// The instance's first member: the parent of our VLC objects.

private:
	LibVLC(const LibVLC&) = delete;
	LibVLC& operator=(const LibVLC&) = delete;
};

} // namespace VLC

#endif // VLC_LibVLC_INCLUDED
