#ifndef Vornex_Platform_RotatingFileChannel_INCLUDED
#define Vornex_Platform_RotatingFileChannel_INCLUDED

#include <Poco/FileChannel.h>
#include <Poco/Mutex.h>

#include <string>

namespace Vornex {
namespace Platform {

class RotatingFileChannel: public Poco::FileChannel
	/// A file channel whose numbered archives ("name.log.0.gz" the newest)
	/// are kept to a count by their numbers. Poco's own purge goes by
	/// modification times in whole seconds and gives up when a file it
	/// listed is gone, which the compression of the newest archive does
	/// at any moment: a tie then takes the archive being compressed, or
	/// nothing goes and one more archive stays.
{
public:
	RotatingFileChannel(const std::string& path, int keptArchives);
		/// Rotates at 10 MB into numbered, compressed archives; the
		/// "rotation" property may be changed as with any file channel.

	void log(const Poco::Message& message) override;
		/// Writes the message; after a rotation, removes the archives
		/// numbered keptArchives and up.

	void setProperty(const std::string& name, const std::string& value) override;
		/// "purgeCount" sets the number of archives kept (the channel's
		/// own purge stays off); the rest as with any file channel.

	std::string getProperty(const std::string& name) const override;

protected:
	~RotatingFileChannel() override;

private:
	void removeSurplusArchives();
		// The archives numbered _keptArchives and up; _mutex is held.

	int _keptArchives;
	mutable Poco::FastMutex _mutex;
};

} } // namespace Vornex::Platform

#endif // Vornex_Platform_RotatingFileChannel_INCLUDED
