#ifndef QuillonTest_TempDir_INCLUDED
#define QuillonTest_TempDir_INCLUDED

#include <string>

namespace QuillonTest {

class TempDir
	/// A fresh folder under the test run's temporary root, removed with
	/// everything in it when the object goes.
{
public:
	explicit TempDir(const std::string& hint = "tmp");
	~TempDir();
	TempDir(const TempDir&) = delete;
	TempDir& operator=(const TempDir&) = delete;

	const std::string& path() const { return _path; }
	std::string file(const std::string& name) const { return _path + "/" + name; }

private:
	std::string _path;
};

void writeFile(const std::string& path, const std::string& content);
	/// Writes content to path, replacing the file; throws on failure.

std::string readFile(const std::string& path);
	/// The whole file; throws when it cannot be read.

void removeRemainingTempDirs();
	/// Removes the folders of every TempDir still alive, such as those a
	/// process keeps in statics for all its tests; the test main calls it
	/// once the tests have run.

const std::string& testHome();
	/// The temporary HOME of this test process.

} // namespace QuillonTest

#endif
