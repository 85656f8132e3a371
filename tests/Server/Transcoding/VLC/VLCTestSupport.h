#ifndef QuillonTest_VLCTestSupport_INCLUDED
#define QuillonTest_VLCTestSupport_INCLUDED

// Stand-ins for an installed VLC, made at test time: a tiny fake libvlc of a
// chosen version, and a copy of the real libraries marked as built for
// another processor. Tests point QUILLON_VLC_LIBRARY_PATH at the folder.

#include "QuillonTest/Command.h"
#include "QuillonTest/TempDir.h"

#include <fstream>
#include <stdexcept>
#include <string>

namespace QuillonTest {

inline const char* realVLCFolder()
{
	return "/usr/lib/x86_64-linux-gnu";
}

inline void makeFakeVLC(const std::string& folder, const std::string& version)
	/// libvlc.so.5 and libvlccore.so.9 whose libvlc reports the version.
{
	const std::string source = folder + "/fakevlc.c";
	writeFile(source,
		"struct instance { void* core; };\n"
		"static struct instance single;\n"
		"void* libvlc_new(int count, const char* const* arguments) { (void)count; (void)arguments; return &single; }\n"
		"void libvlc_release(void* instance) { (void)instance; }\n"
		"const char* libvlc_get_version(void) { return \"" + version + "\"; }\n");
	for (const char* name : {"libvlc.so.5", "libvlccore.so.9"})
	{
		const CommandResult built = runCommand("cc", {"-shared", "-fPIC", "-o", folder + "/" + name, source});
		if (built.exitCode != 0)
			throw std::runtime_error("cc failed: " + built.err);
	}
}

inline void makeForeignVLC(const std::string& folder)
	/// The real libraries with their ELF class byte flipped to 32-bit.
{
	const std::string names[][2] = {{"libvlc.so.5", "libvlc.so.5"}, {"libvlccore.so.9", "libvlccore.so.9"}};
	for (const auto& name : names)
	{
		std::string bytes = readFile(std::string(realVLCFolder()) + "/" + name[0]);
		if (bytes.size() < 5)
			throw std::runtime_error("not a library: " + name[0]);
		bytes[4] = 1; // ELFCLASS32
		writeFile(folder + "/" + name[1], bytes);
	}
}

} // namespace QuillonTest

#endif // QuillonTest_VLCTestSupport_INCLUDED
