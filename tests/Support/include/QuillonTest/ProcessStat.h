#ifndef QuillonTest_ProcessStat_INCLUDED
#define QuillonTest_ProcessStat_INCLUDED

#include <fstream>
#include <sstream>
#include <string>

#include <sys/types.h>

namespace QuillonTest {

struct ProcessStat
	/// The first fields of /proc/<pid>/stat; empty when it cannot be read.
{
	std::string comm; /// in parentheses, as the file has it
	std::string state;
	pid_t ppid = 0;

	explicit ProcessStat(pid_t pid)
	{
		std::ifstream stat("/proc/" + std::to_string(pid) + "/stat");
		std::string line;
		// The name may hold spaces and parentheses: it ends at the last ')'.
		const std::size_t open = std::getline(stat, line) ? line.find('(') : std::string::npos;
		const std::size_t close = line.rfind(')');
		if (open == std::string::npos || close == std::string::npos || close < open)
			return;
		std::istringstream rest(line.substr(close + 1));
		if (rest >> state >> ppid)
			comm = line.substr(open, close - open + 1);
		else
			state.clear();
	}

	bool runningGrallis() const { return comm == "(Grallis)" && state != "Z"; }
};

} // namespace QuillonTest

#endif // QuillonTest_ProcessStat_INCLUDED
