/*
 * Makes temporary folders that live as long as their TempDir object, and reads and writes whole
 * files. The paths of living folders are kept in one set behind a mutex, from which
 * removeRemainingTempDirs deletes those whose destructor has not run.
 */
#include "QuillonTest/TempDir.h"

#include <filesystem>
#include <fstream>
#include <mutex>
#include <set>
#include <sstream>
#include <stdexcept>
#include <stdlib.h>

namespace fs = std::filesystem;

namespace QuillonTest {

namespace {

// Never destroyed: folders kept by statics go after every other object.
std::mutex& liveMutex()
{
	static std::mutex* mutex = new std::mutex;
	return *mutex;
}

std::set<std::string>& liveFolders()
{
	static std::set<std::string>* folders = new std::set<std::string>;
	return *folders;
}

} // namespace

TempDir::TempDir(const std::string& hint)
{
	std::string pattern = (fs::temp_directory_path() / ("quillon-" + hint + "-XXXXXX")).string();
	// mkdtemp replaces the six X in place, so pattern then holds the real path.
	if (!mkdtemp(pattern.data()))
		throw std::runtime_error("cannot create temporary folder " + pattern);
	_path = pattern;
	std::lock_guard<std::mutex> lock(liveMutex());
	liveFolders().insert(_path);
}

TempDir::~TempDir()
{
	{
		// The lock ends before the deletion, which can take long.
		std::lock_guard<std::mutex> lock(liveMutex());
		liveFolders().erase(_path);
	}
	// With an error code remove_all reports failure without a filesystem_error, which must not
	// leave a destructor.
	std::error_code ec;
	fs::remove_all(_path, ec);
}

void removeRemainingTempDirs()
{
	std::set<std::string> folders;
	{
		std::lock_guard<std::mutex> lock(liveMutex());
		// The swap empties the shared set, so a destructor that runs later finds no entry and no
		// folder, which is no error.
		folders.swap(liveFolders());
	}
	for (const std::string& folder : folders)
	{
		std::error_code ec;
		fs::remove_all(folder, ec);
	}
}

void writeFile(const std::string& path, const std::string& content)
{
	std::ofstream out(path, std::ios::binary | std::ios::trunc);
	if (!out)
		throw std::runtime_error("cannot write " + path);
	out << content;
	if (!out)
		throw std::runtime_error("cannot write " + path);
}

std::string readFile(const std::string& path)
{
	std::ifstream in(path, std::ios::binary);
	if (!in)
		throw std::runtime_error("cannot read " + path);
	std::ostringstream s;
	s << in.rdbuf();
	return s.str();
}

} // namespace QuillonTest
