#ifndef Vornex_Tindral_Network_StreamLimiter_INCLUDED
#define Vornex_Tindral_Network_StreamLimiter_INCLUDED

#include <map>
#include <memory>
#include <mutex>
#include <string>

namespace Vornex {
namespace Tindral {
namespace Network {

class StreamLimiter
	/// Counts the long-lived streams of one server (each holds a worker for
	/// as long as it is open), in all and per client address, so that
	/// ordinary requests always find a worker.
{
public:
	StreamLimiter(int maxTotal, int maxPerAddress);
		/// 0 or less: no limit of that kind.

	bool acquire(const std::string& address);
		/// Takes a place for a stream of address; false when none is left.
	void release(const std::string& address);

	class Slot
		/// A place held for the life of one stream.
	{
	public:
		Slot(const std::shared_ptr<StreamLimiter>& limiter, const std::string& address);
		~Slot();
		explicit operator bool() const;

	private:
		Slot(const Slot&) = delete;
		Slot& operator=(const Slot&) = delete;

		std::shared_ptr<StreamLimiter> _limiter;
		std::string _address;
		bool _held;
	};

private:
	std::mutex _mutex;
	int _maxTotal;
	int _maxPerAddress;
	int _total;
	std::map<std::string, int> _perAddress;
};

} } } // namespace Vornex::Tindral::Network

#endif // Vornex_Tindral_Network_StreamLimiter_INCLUDED
