#include "QuillonTest/TempDir.h"

#include <filesystem>
#include <fstream>
#include <sstream>
#include <stdexcept>
#include <stdlib.h>

namespace fs = std::filesystem;

namespace QuillonTest {

TempDir::TempDir(const std::string& hint)
{
	std::string pattern = (fs::temp_directory_path() / ("quillon-" + hint + "-XXXXXX")).string();
	if (!mkdtemp(pattern.data()))
		throw std::runtime_error("cannot create temporary folder " + pattern);
	_path = pattern;
}

TempDir::~TempDir()
{
	std::error_code ec;
	fs::remove_all(_path, ec);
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
