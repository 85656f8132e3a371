/*
 * Runs a program with its three standard streams on pipes: input is written first, then output is
 * read to its end while a thread collects errors, and last the exit code is fetched. Poco
 * exceptions become exit code -1 with their text in err.
 */
#include "QuillonTest/Command.h"

#include <Poco/Exception.h>
#include <Poco/Pipe.h>
#include <Poco/PipeStream.h>
#include <Poco/Process.h>
#include <Poco/StreamCopier.h>

#include <thread>

namespace QuillonTest {

CommandResult runCommand(const std::string& program, const std::vector<std::string>& arguments,
	const std::string& input)
{
	CommandResult result;
	Poco::Pipe inPipe;
	Poco::Pipe outPipe;
	Poco::Pipe errPipe;
	try
	{
		Poco::Process::Args args(arguments.begin(), arguments.end());
		Poco::ProcessHandle handle = Poco::Process::launch(program, args, &inPipe, &outPipe, &errPipe);
		// Standard error is drained on its own thread, so that neither pipe
		// can fill up and stall the program.
		std::thread errReader([&errPipe, &result]
		{
			Poco::PipeInputStream err(errPipe);
			Poco::StreamCopier::copyToString(err, result.err);
		});
		{
			Poco::PipeOutputStream in(inPipe);
			in << input;
		}
		// Ends the program's input; one that reads to the end, such as cat, would otherwise never
		// finish, nor would the read below.
		inPipe.close();
		Poco::PipeInputStream out(outPipe);
		Poco::StreamCopier::copyToString(out, result.out);
		// The thread writes into result and uses errPipe, so it must end before either goes.
		errReader.join();
		result.exitCode = handle.wait();
	}
	catch (const Poco::Exception& e)
	{
		result.exitCode = -1;
		result.err = e.displayText();
	}
	return result;
}

CommandResult runSqlite3(const std::string& databasePath, const std::string& sql)
{
	CommandResult result = runCommand("sqlite3", {"-batch", "-bail", databasePath, sql});
	while (!result.out.empty() && result.out.back() == '\n')
		result.out.pop_back();
	return result;
}

} // namespace QuillonTest
