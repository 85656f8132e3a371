#ifndef QuillonTest_QuillonProcess_INCLUDED
#define QuillonTest_QuillonProcess_INCLUDED

// The built program Quillon started as a child of the test, in the test
// process's temporary HOME, and plain HTTP(S) requests to it.

#include "../../Core/Network/ServerTestFixture.h"

#include "QuillonTest/ProcessStat.h"
#include "Vornex/Foundation/Crypto.h"
#include "Vornex/Tindral/Core/BuildSettings.h"
#include "Vornex/Tindral/Network/X509CertificateGenerator.h"

#include <Poco/DigestEngine.h>
#include <Poco/Net/Context.h>
#include <Poco/Net/HTTPClientSession.h>
#include <Poco/Net/HTTPRequest.h>
#include <Poco/Net/HTTPResponse.h>
#include <Poco/Net/HTTPSClientSession.h>
#include <Poco/Net/NameValueCollection.h>
#include <Poco/SHA1Engine.h>
#include <Poco/StreamCopier.h>
#include <Poco/URI.h>

#include <json/reader.h>
#include <json/writer.h>

#include <algorithm>
#include <cstdlib>
#include <fstream>
#include <map>
#include <memory>
#include <regex>
#include <sstream>
#include <stdexcept>
#include <string>
#include <vector>

#include <dirent.h>
#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

extern char** environ;

namespace QuillonProgramTest {

inline std::string readFile(const std::string& path)
{
	std::ifstream in(path, std::ios::binary);
	std::stringstream text;
	text << in.rdbuf();
	return text.str();
}

inline std::string env(const char* name)
{
	const char* value = std::getenv(name);
	return value ? value : "";
}

inline std::string sha1(const std::string& text)
{
	Poco::SHA1Engine engine;
	engine.update(text);
	return Poco::DigestEngine::digestToHex(engine.digest());
}

inline Json::Value parse(const std::string& text)
{
	Json::Value value;
	Json::Reader reader;
	if (!reader.parse(text, value) || !value.isObject())
		throw std::runtime_error("not a JSON object: " + text);
	return value;
}

inline int findQuietPorts(int count)
	/// Free ports below the ephemeral range, where the other tests' servers
	/// (which take theirs from the system) do not look; spread by process.
{
	static int next = 20000 + static_cast<int>(::getpid() % 500) * 20;
	for (int attempt = 0; attempt < 200; ++attempt)
	{
		const int port = next;
		next += count + 1;
		if (next > 32000)
			next = 20000;
		bool free = true;
		for (int i = 0; i < count && free; ++i)
			free = NetworkTest::portIsFree(port + i);
		if (free)
			return port;
	}
	return NetworkTest::findFreePorts(count);
}

inline std::string verificationValue(const std::string& dataFolder)
	/// The clients' "verification" value for the program's certificate in
	/// dataFolder; empty when the certificate cannot be read.
{
	Vornex::Foundation::String hash;
	if (!Vornex::Tindral::Network::X509CertificateGenerator::generateCertificateHash(
		dataFolder + "/Data/Certificate/cert.pem", hash))
		return "";
	return sha1(Vornex::Tindral::Core::BuildSettings::verificationPrefix() + hash
		+ Vornex::Tindral::Core::BuildSettings::verificationSuffix());
}

inline std::vector<std::string> nulSeparated(const std::string& path)
	/// The words of a /proc file such as cmdline or environ.
{
	std::vector<std::string> words;
	std::string text = readFile(path);
	std::string::size_type start = 0;
	for (std::string::size_type end; (end = text.find('\0', start)) != std::string::npos; start = end + 1)
		words.push_back(text.substr(start, end - start));
	return words;
}

inline std::vector<std::string> commandLine(pid_t pid)
{
	return nulSeparated("/proc/" + std::to_string(pid) + "/cmdline");
}

template <typename Predicate>
std::vector<pid_t> processesWhere(Predicate wanted)
	/// The running processes for which wanted(pid) holds.
{
	std::vector<pid_t> result;
	DIR* proc = ::opendir("/proc");
	if (!proc)
		return result;
	while (dirent* entry = ::readdir(proc))
	{
		const pid_t pid = static_cast<pid_t>(std::atoi(entry->d_name));
		if (pid > 0 && wanted(pid))
			result.push_back(pid);
	}
	::closedir(proc);
	return result;
}

using QuillonTest::ProcessStat;

inline std::vector<pid_t> launchersOf(pid_t pid)
	/// The relaunchers (QuillonLauncher) that watch pid.
{
	const std::string watched = std::to_string(pid);
	return processesWhere([&](pid_t candidate)
	{
		const std::vector<std::string> words = commandLine(candidate);
		const std::string name = "/QuillonLauncher";
		return words.size() >= 3 && words[0].size() >= name.size()
			&& words[0].compare(words[0].size() - name.size(), name.size(), name) == 0 && words[2] == watched;
	});
}

inline std::vector<pid_t> grallisChildren(pid_t parent)
	/// The running encoder programs that parent started.
{
	return processesWhere([parent](pid_t pid)
	{
		const ProcessStat stat(pid);
		return stat.ppid == parent && stat.runningGrallis();
	});
}

inline std::vector<pid_t> orphanedGrallisOfHome(const std::string& home)
	/// The running encoder programs started with this HOME whose server has
	/// gone: they end once their input closes.
{
	const std::string wanted = "HOME=" + home;
	return processesWhere([&wanted](pid_t pid)
	{
		const ProcessStat stat(pid);
		if (!stat.runningGrallis() || ProcessStat(stat.ppid).comm == "(Quillon)")
			return false;
		const std::vector<std::string> environment = nulSeparated("/proc/" + std::to_string(pid) + "/environ");
		return std::find(environment.begin(), environment.end(), wanted) != environment.end();
	});
}

inline void killWithoutRestart(pid_t pid)
	/// SIGKILL for pid after its relaunchers: held still first, so that it
	/// cannot start a new one meanwhile.
{
	::kill(pid, SIGSTOP);
	for (pid_t launcher: launchersOf(pid))
		::kill(launcher, SIGKILL);
	::kill(pid, SIGKILL);
}

class QuillonProcess
	/// The program with standard output and error in files of HOME. A kill
	/// (SIGKILL, or the end of the object) ends its relauncher first, so no
	/// restarted copy outlives the test.
{
public:
	QuillonProcess(): _pid(-1)
	{
		_out = env("HOME") + "/quillon.out";
		_err = env("HOME") + "/quillon.err";
	}

	~QuillonProcess()
	{
		if (_pid > 0)
		{
			// Its encoder programs go too: one still starting would write its
			// registry cache into the HOME the test removes.
			::kill(_pid, SIGSTOP);
			const std::vector<pid_t> encoders = grallisChildren(_pid);
			killWithoutRestart(_pid);
			for (pid_t encoder : encoders)
				::kill(encoder, SIGKILL);
			::waitpid(_pid, nullptr, 0);
		}
		// Those left by a server that ended by itself (a crash) are let end.
		const std::string home = env("HOME");
		NetworkTest::waitFor([&] { return orphanedGrallisOfHome(home).empty(); }, 10000);
	}

	QuillonProcess(const QuillonProcess&) = delete;
	QuillonProcess& operator=(const QuillonProcess&) = delete;

	void setFiles(const std::string& name)
		/// Output and error in HOME/<name>.out and .err.
	{
		_out = env("HOME") + "/" + name + ".out";
		_err = env("HOME") + "/" + name + ".err";
	}

	static std::string binary()
	{
		return std::string(QUILLON_BINARY_DIR) + "/bin/Quillon";
	}

	bool start(const std::vector<std::string>& wrapper = std::vector<std::string>(),
		const std::vector<std::string>& arguments = std::vector<std::string>())
		/// Starts the program with arguments; a wrapper (a command and its
		/// arguments) is run instead with the program's path and arguments
		/// at its end.
	{
		std::vector<std::string> words(wrapper);
		words.push_back(binary());
		words.insert(words.end(), arguments.begin(), arguments.end());
		std::vector<char*> argv;
		for (std::string& word: words)
			argv.push_back(&word[0]);
		argv.push_back(nullptr);
		posix_spawn_file_actions_t actions;
		posix_spawn_file_actions_init(&actions);
		posix_spawn_file_actions_addopen(&actions, 1, _out.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
		posix_spawn_file_actions_addopen(&actions, 2, _err.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
		const int rc = posix_spawnp(&_pid, argv[0], &actions, nullptr, argv.data(), environ);
		posix_spawn_file_actions_destroy(&actions);
		if (rc != 0)
			_pid = -1;
		return rc == 0;
	}

	std::string output() const
	{
		return readFile(_out);
	}

	std::string errors() const
	{
		return readFile(_err);
	}

	bool waitForOutput(const std::string& text, int milliseconds)
	{
		return NetworkTest::waitFor([&] { return output().find(text) != std::string::npos || exited(); }, milliseconds)
			&& output().find(text) != std::string::npos;
	}

	bool exited()
	{
		if (_pid <= 0)
			return true;
		int status = 0;
		if (::waitpid(_pid, &status, WNOHANG) == _pid)
		{
			_pid = -1;
			_status = status;
			return true;
		}
		return false;
	}

	bool waitForExit(int milliseconds)
	{
		return NetworkTest::waitFor([&] { return exited(); }, milliseconds);
	}

	void signal(int number)
	{
		if (_pid > 0 && number == SIGKILL)
			killWithoutRestart(_pid);
		else if (_pid > 0)
			::kill(_pid, number);
	}

	pid_t pid() const
	{
		return _pid;
	}

	int exitCode() const
		/// The exit status, or -1 when the program did not exit normally.
	{
		return WIFEXITED(_status) ? WEXITSTATUS(_status) : -1;
	}

	int port(const std::string& server) const
		/// From the line "<server> server: https://127.0.0.1:<port>/".
	{
		std::smatch match;
		const std::string text = output();
		if (std::regex_search(text, match, std::regex(server + " server: https?://127\\.0\\.0\\.1:([0-9]+)/")))
			return std::stoi(match[1]);
		return -1;
	}

private:
	pid_t _pid;
	int _status = 0;
	std::string _out;
	std::string _err;
};

struct Response
{
	int status = 0;
	std::string reason;
	std::string body;
	Poco::Net::NameValueCollection headers;

	std::string header(const std::string& name) const { return headers.get(name, ""); }
};

typedef std::map<std::string, std::string> Headers;

inline Poco::Net::Context::Ptr tlsContext()
{
	static Poco::Net::Context::Ptr context(new Poco::Net::Context(Poco::Net::Context::TLS_CLIENT_USE, "", "", "",
		Poco::Net::Context::VERIFY_NONE, 9, false, "ALL"));
	return context;
}

inline std::unique_ptr<Poco::Net::HTTPClientSession> session(const std::string& host, int port, bool tls)
{
	std::unique_ptr<Poco::Net::HTTPClientSession> result;
	if (tls)
		result.reset(new Poco::Net::HTTPSClientSession(host, static_cast<Poco::UInt16>(port), tlsContext()));
	else
		result.reset(new Poco::Net::HTTPClientSession(host, static_cast<Poco::UInt16>(port)));
	result->setTimeout(Poco::Timespan(10, 0));
	return result;
}

inline void abortive(Poco::Net::HTTPClientSession& client)
	/// Ends the connection with a reset, so that it leaves no TIME_WAIT
	/// entry on an ephemeral port that other tests look for.
{
	try
	{
		if (client.connected())
			client.socket().setLinger(true, 0);
	}
	catch (Poco::Exception&)
	{
	}
}

inline Response exchange(int port, const std::string& method, const std::string& uri, const std::string& body, bool tls,
	const std::string& host, const Headers& headers = Headers())
{
	std::unique_ptr<Poco::Net::HTTPClientSession> client = session(host, port, tls);
	Poco::Net::HTTPRequest httpRequest(method, uri, Poco::Net::HTTPMessage::HTTP_1_1);
	for (const auto& header: headers)
		httpRequest.set(header.first, header.second);
	if (method == Poco::Net::HTTPRequest::HTTP_POST)
		httpRequest.setContentLength(static_cast<std::streamsize>(body.size()));
	client->sendRequest(httpRequest) << body;
	Poco::Net::HTTPResponse httpResponse;
	std::istream& in = client->receiveResponse(httpResponse);
	Response result;
	result.status = httpResponse.getStatus();
	result.reason = httpResponse.getReason();
	for (const auto& header: httpResponse)
		result.headers.add(header.first, header.second);
	try
	{
		Poco::StreamCopier::copyToString(in, result.body);
	}
	catch (Poco::Exception&)
	{
		// The benchmark ends its connections itself.
	}
	abortive(*client);
	return result;
}

inline Response request(int port, const std::string& method, const std::string& uri, const std::string& body = "",
	bool tls = true, const std::string& host = "127.0.0.1", const Headers& headers = Headers())
	/// One request on a connection of its own; failures name the request.
{
	try
	{
		return exchange(port, method, uri, body, tls, host, headers);
	}
	catch (Poco::Exception& e)
	{
		throw std::runtime_error(method + " " + uri + " on " + host + ":" + std::to_string(port) + ": " + e.displayText());
	}
}

inline Json::Value jsonCall(int port, const std::string& method, const Json::Value& params,
	const std::string& verification, const char* user, const std::string& password, const std::string& salt,
	bool salted = true)
	/// One JSON call over TLS with the client id "media-library-test"; user
	/// nullptr sends no credentials at all.
{
	Json::Value call(Json::objectValue);
	call["method"] = method;
	if (!params.isNull())
		call["params"] = params;
	call["clientInfo"]["verification"] = verification;
	call["clientInfo"]["clientId"] = "media-library-test";
	call["clientInfo"]["version"] = 101.0;
	if (user)
	{
		const std::string stored = Vornex::Foundation::Crypto::encryptPassword(password);
		call["clientInfo"]["userName"] = user;
		call["clientInfo"]["password"] = salted ? Vornex::Foundation::Crypto::applyServerSalt(stored, salt) : stored;
	}
	Json::FastWriter writer;
	Response response = request(port, "POST", "/json-1.0", writer.write(call));
	if (response.status != 200)
		throw std::runtime_error(method + ": status " + std::to_string(response.status));
	return parse(response.body);
}

inline Json::Value postJson(int port, const Json::Value& call, int timeoutSeconds)
	/// One JSON call over TLS on a connection that waits up to
	/// timeoutSeconds for the answer (longer than the usual client
	/// time-out); the answer is read whatever its status.
{
	std::unique_ptr<Poco::Net::HTTPClientSession> client = session("127.0.0.1", port, true);
	client->setTimeout(Poco::Timespan(timeoutSeconds, 0));
	const std::string body = Json::FastWriter().write(call);
	Poco::Net::HTTPRequest httpRequest("POST", "/json-1.0", Poco::Net::HTTPMessage::HTTP_1_1);
	httpRequest.setContentLength(static_cast<std::streamsize>(body.size()));
	client->sendRequest(httpRequest) << body;
	Poco::Net::HTTPResponse httpResponse;
	std::string text;
	Poco::StreamCopier::copyToString(client->receiveResponse(httpResponse), text);
	abortive(*client);
	return parse(text);
}

inline std::string credentialsQuery(const std::string& user, const std::string& password, const std::string& salt)
	/// The query parameters with which a client's URL carries its
	/// credentials, the password salted as clients salt it.
{
	std::string query = "userName=" + user + "&password=";
	Poco::URI::encode(Vornex::Foundation::Crypto::applyServerSalt(Vornex::Foundation::Crypto::encryptPassword(password),
		salt), "&=+", query);
	return query;
}

inline std::string encoded(const std::string& text)
	/// Text for a query parameter's value.
{
	std::string result;
	Poco::URI::encode(text, "&=+?#", result);
	return result;
}

} // namespace QuillonProgramTest

#endif // QuillonTest_QuillonProcess_INCLUDED
