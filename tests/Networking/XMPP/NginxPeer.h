/*
 * Prepares, runs and stops one nginx process whose files all live in a folder the caller provides.
 * The constructor writes the certificate and configuration, start() spawns the server and waits
 * for its TLS port, and publish() puts files under the web root. The ports are fixed, so one
 * instance can run at a time in a network namespace. The certificate authority and the waiting and
 * reading helpers come from ProsodyPeer.h.
 */
#ifndef QuillonTest_XMPP_NginxPeer_INCLUDED
#define QuillonTest_XMPP_NginxPeer_INCLUDED

// nginx as the stand-in service host that publishes "serverList.txt", in
// the test's own network namespace: https on 8443 (certificate for
// "localhost" from the test CA), plain http on 8080, and a location that
// answers without a Last-Modified header.

#include "ProsodyPeer.h"

namespace XMPPTest {

class Nginx
{
public:
	Nginx(const TestCA& ca, const std::string& folder):
		_folder(folder),
		_pid(-1)
	{
		::mkdir(www().c_str(), 0755);
		ca.issue("localhost", _folder + "/nginx.key", _folder + "/nginx.crt");
		// "daemon off" keeps nginx in the spawned process, so _pid is the master process that
		// stop() signals and reaps.
		QuillonTest::writeFile(_folder + "/nginx.conf",
			"daemon off;\n"
			"user root;\n"
			"pid " + _folder + "/nginx.pid;\n"
			"error_log " + _folder + "/error.log;\n"
			"events { worker_connections 64; }\n"
			"http {\n"
			"  access_log " + _folder + "/access.log;\n"
			"  client_body_temp_path " + _folder + "/tmp;\n"
			"  proxy_temp_path " + _folder + "/tmp;\n"
			"  fastcgi_temp_path " + _folder + "/tmp;\n"
			"  uwsgi_temp_path " + _folder + "/tmp;\n"
			"  scgi_temp_path " + _folder + "/tmp;\n"
			"  default_type text/plain;\n"
			"  server {\n"
			"    listen 127.0.0.1:8443 ssl;\n"
			"    server_name localhost;\n"
			"    ssl_certificate " + _folder + "/nginx.crt;\n"
			"    ssl_certificate_key " + _folder + "/nginx.key;\n"
			"    root " + www() + ";\n"
			"    location = /nolastmodified.txt { return 200 \"16: h\\n\"; }\n"
			"  }\n"
			"  server { listen 127.0.0.1:8080; root " + www() + "; }\n"
			"}\n");
	}

	~Nginx()
	{
		stop();
	}

	std::string www() const { return _folder + "/www"; }
	// Empty when nginx has not written the log yet.
	std::string accessLog() const { return readAll(_folder + "/access.log"); }

	bool start()
	{
		std::string program = "/usr/sbin/nginx";
		std::string prefixFlag = "-p";
		std::string prefix = _folder;
		std::string configFlag = "-c";
		std::string path = _folder + "/nginx.conf";
		// posix_spawn wants writable char pointers, so the arguments are held in local strings
		// that live until the call returns.
		char* argv[] = {&program[0], &prefixFlag[0], &prefix[0], &configFlag[0], &path[0], nullptr};
		posix_spawn_file_actions_t actions;
		posix_spawn_file_actions_init(&actions);
		// Output and errors share one file, opened for appending so that the two descriptors do
		// not overwrite each other. Messages from before nginx opens its own error log end up
		// here.
		posix_spawn_file_actions_addopen(&actions, 1, (_folder + "/nginx.out").c_str(), O_WRONLY | O_CREAT | O_APPEND, 0600);
		posix_spawn_file_actions_addopen(&actions, 2, (_folder + "/nginx.out").c_str(), O_WRONLY | O_CREAT | O_APPEND, 0600);
		const int rc = posix_spawn(&_pid, program.c_str(), &actions, nullptr, argv, environ);
		posix_spawn_file_actions_destroy(&actions);
		if (rc != 0)
		{
			// After a failed spawn the pid has no defined value; -1 makes stop() a no-op.
			_pid = -1;
			return false;
		}
		// Ready means that 8443 accepts a TCP connection; no TLS handshake is made. Each attempt
		// may take 200 ms (0 s plus 200000 µs), with about 20 seconds in all. After a false result
		// the process may still be running, and stop() ends it.
		return waitUntil([] {
			try
			{
				Poco::Net::StreamSocket socket;
				socket.connect(Poco::Net::SocketAddress("127.0.0.1", 8443), Poco::Timespan(0, 200000));
				return true;
			}
			catch (Poco::Exception&)
			{
				return false;
			}
		}, 20000);
	}

	void stop()
	{
		if (_pid <= 0)
			return;
		::kill(_pid, SIGQUIT);
		// SIGQUIT lets nginx finish its open requests. The condition reaps the process as soon as
		// it has ended; after 5 seconds it is killed instead.
		if (!waitUntil([this] { return ::waitpid(_pid, nullptr, WNOHANG) == _pid; }, 5000))
		{
			::kill(_pid, SIGKILL);
			::waitpid(_pid, nullptr, 0);
		}
		_pid = -1;
	}

	void publish(const std::string& name, const std::string& content, const std::string& modified)
		/// Writes www/name and sets its modification time ("touch -d").
	{
		// Writing sets the modification time to now, so touch has to come second. nginx takes
		// Last-Modified from that time.
		QuillonTest::writeFile(www() + "/" + name, content);
		QuillonTest::runCommand("touch", {"-d", modified, www() + "/" + name});
	}

private:
	std::string _folder;
	pid_t _pid;
};

} // namespace XMPPTest

#endif // QuillonTest_XMPP_NginxPeer_INCLUDED
