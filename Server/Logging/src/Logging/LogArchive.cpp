#include "Vornex/Tindral/Logging/LogArchive.h"

#include "Vornex/Foundation/TimeUtil.h"
#include "Vornex/Tindral/Core/ApplicationInfo.h"
#include "Vornex/Tindral/PathManager.h"

#include <Poco/DateTime.h>
#include <Poco/DateTimeFormat.h>
#include <Poco/DateTimeFormatter.h>
#include <Poco/Exception.h>
#include <Poco/FileStream.h>
#include <Poco/Path.h>
#include <Poco/Timestamp.h>
#include <Poco/Zip/Compress.h>
#include <Poco/Zip/ZipCommon.h>

using Vornex::Foundation::String;
using Vornex::Foundation::TimeUtil;

namespace Vornex {
namespace Tindral {
namespace Logging {

String LogArchive::createLogArchive()
{
	try
	{
		Poco::DateTime now{Poco::Timestamp()};
		now.makeLocal(TimeUtil::localTimeDifferenceFromGMT());
		String stamp = Poco::DateTimeFormatter::format(now, Poco::DateTimeFormat::SORTABLE_FORMAT);
		stamp.replaceAll(" ", "-");
		stamp.replaceAll(":", "-");

		PathManager* paths = PathManager::instance();
		String name = Core::ApplicationInfo::applicationFolderName() + "Logs-" + stamp + ".zip";
		String archivePath = paths->getPath(PathManager::PATH_DESKTOP, name, false);

		Poco::FileOutputStream out(archivePath, std::ios::out | std::ios::trunc | std::ios::binary);
		Poco::Zip::Compress zip(out, true);
		zip.addRecursive(Poco::Path(paths->getPath(PathManager::PATH_LOGS, false)),
			Poco::Zip::ZipCommon::CL_MAXIMUM, true);
		zip.close();
		out.close();
		return archivePath;
	}
	catch (Poco::Exception& exc)
	{
		VXF_LOG_ERROR_STATIC("Unexpected exception while zipping and copying logs: %s", exc.displayText().c_str());
	}
	catch (...)
	{
	}
	return String();
}

} } } // namespace Vornex::Tindral::Logging
