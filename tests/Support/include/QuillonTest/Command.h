#ifndef QuillonTest_Command_INCLUDED
#define QuillonTest_Command_INCLUDED

#include <string>
#include <vector>

namespace QuillonTest {

struct CommandResult
{
	int exitCode = -1; /// -1 when the program could not be started.
	std::string out;
	std::string err;
};

CommandResult runCommand(const std::string& program, const std::vector<std::string>& arguments,
	const std::string& input = std::string());
	/// Runs a program (looked up in PATH when the name has no slash) with an
	/// argument vector, never through a shell; feeds it input and collects
	/// its standard output and error.

CommandResult runSqlite3(const std::string& databasePath, const std::string& sql);
	/// The sqlite3 command on a database file with one batch of SQL
	/// (-batch -bail); trailing line feeds of the output are dropped.

} // namespace QuillonTest

#endif
