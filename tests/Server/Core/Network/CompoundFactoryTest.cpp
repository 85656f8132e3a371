/*
 * Checks how CompoundFactory picks a handler and what HTTPRequestHandlerWrapper adds around it,
 * with no sockets involved. PrefixFactory objects claim requests by the start of the URI and hand
 * out small handlers; the compound factory asks them in list order, then its default, and returns
 * the chosen handler inside a wrapper. handlerName() opens that wrapper to tell which factory won.
 * The last test runs a wrapper on a Poco thread to see that thread-local values neither reach a
 * handler nor outlive it, even when the handler throws.
 */
#include "Vornex/Tindral/Network/CompoundFactory.h"
#include "Vornex/Tindral/Network/HTTPRequestHandlerWrapper.h"

#include <Poco/Net/HTTPRequestHandler.h>
#include <Poco/Net/HTTPServerParams.h>
#include <Poco/Net/HTTPServerRequest.h>
#include <Poco/Net/HTTPServerResponse.h>
#include <Poco/Net/SocketAddress.h>
#include <Poco/Thread.h>
#include <Poco/ThreadLocal.h>

#include <gtest/gtest.h>

#include <memory>
#include <sstream>
#include <string>
#include <vector>

using Vornex::Tindral::Network::CompoundFactory;
using Vornex::Tindral::Network::HTTPRequestHandlerFactory;
using Vornex::Tindral::Network::HTTPRequestHandlerWrapper;
using Vornex::Tindral::Network::SecureHTTPRequestHandler;

namespace {

// Records only whether an answer was started; the methods that would send files, buffers or
// redirects do nothing.
class FakeResponse: public Poco::Net::HTTPServerResponse
{
public:
	void sendContinue() override {}
	// sent() becomes true as soon as the stream is handed out, even if nothing is written to it.
	std::ostream& send() override { _sent = true; return _body; }
	void sendFile(const std::string&, const std::string&) override {}
	void sendBuffer(const void*, std::size_t) override {}
	void redirect(const std::string&, HTTPStatus) override {}
	void requireAuthentication(const std::string&) override {}
	bool sent() const override { return _sent; }

private:
	std::ostringstream _body;
	bool _sent = false;
};

class FakeRequest: public Poco::Net::HTTPServerRequest
{
public:
	// The parameters are reference counted, and the Ptr member takes over the new object.
	explicit FakeRequest(const std::string& uri): _params(new Poco::Net::HTTPServerParams)
	{
		setURI(uri);
	}

	std::istream& stream() override { return _body; }
	const Poco::Net::SocketAddress& clientAddress() const override { return _address; }
	const Poco::Net::SocketAddress& serverAddress() const override { return _address; }
	const Poco::Net::HTTPServerParams& serverParams() const override { return *_params; }
	Poco::Net::HTTPServerResponse& response() const override { return _response; }
	// Every request made here counts as plain HTTP, which the TLS rule test depends on.
	bool secure() const override { return false; }

private:
	std::istringstream _body;
	Poco::Net::SocketAddress _address;
	Poco::Net::HTTPServerParams::Ptr _params;
	// Mutable because response() is const in Poco's interface but returns a reference that can be
	// changed.
	mutable FakeResponse _response;
};

// Carries a name to be recognised by and a fixed answer to the TLS question; handling a request
// does nothing.
class NamedHandler: public SecureHTTPRequestHandler
{
public:
	NamedHandler(const std::string& name, bool secureOnly): name(name), _secureOnly(secureOnly)
	{
	}

	void handleRequest(Poco::Net::HTTPServerRequest&, Poco::Net::HTTPServerResponse&, bool) override
	{
	}

	bool requiresSecureConnection(Poco::Net::HTTPServerRequest&) const override
	{
		return _secureOnly;
	}

	std::string name;

private:
	bool _secureOnly;
};

// Derives directly from Poco's handler and so has no requiresSecureConnection(); this is the kind
// of handler CompoundFactory has to reject.
class PlainPocoHandler: public Poco::Net::HTTPRequestHandler
{
public:
	void handleRequest(Poco::Net::HTTPServerRequest&, Poco::Net::HTTPServerResponse&) override
	{
	}
};

class PrefixFactory: public HTTPRequestHandlerFactory
	/// Claims URIs beginning with its prefix; counts how often it is asked.
{
public:
	PrefixFactory(const std::string& prefix, const std::string& name, bool secureOnly = false, bool plainHandler = false):
		_prefix(prefix), _name(name), _secureOnly(secureOnly), _plainHandler(plainHandler)
	{
	}

	Poco::Net::HTTPRequestHandler* createRequestHandler(const Poco::Net::HTTPServerRequest& request) override
	{
		// Counted before the prefix is looked at, so requests that are turned down count as well.
		++asked;
		// Compares only the first characters: "/json" claims "/json-1.0", and "/" claims every
		// path. A URI shorter than the prefix does not match.
		if (request.getURI().compare(0, _prefix.size(), _prefix) != 0)
			return nullptr;
		if (_plainHandler)
			return new PlainPocoHandler;
		return new NamedHandler(_name, _secureOnly);
	}

	int asked = 0;

private:
	std::string _prefix;
	std::string _name;
	bool _secureOnly;
	bool _plainHandler;
};

// Takes ownership of the handler and deletes it on return; the name is copied out first. Works
// only for handlers from a PrefixFactory that makes NamedHandler objects, because the inner
// handler is cast without a check.
std::string handlerName(Poco::Net::HTTPRequestHandler* handler)
{
	std::unique_ptr<Poco::Net::HTTPRequestHandler> owned(handler);
	if (!handler)
		return "<none>";
	auto* wrapper = dynamic_cast<HTTPRequestHandlerWrapper*>(handler);
	if (!wrapper)
		return "<not wrapped>";
	return static_cast<NamedHandler*>(wrapper->inner())->name;
}

} // namespace

TEST(CompoundFactoryTest, FirstClaimingFactoryWinsThenTheDefault)
{
	// Kept in shared pointers so that the counters can still be read after each compound factory
	// is gone.
	Poco::SharedPtr<PrefixFactory> json(new PrefixFactory("/json", "json"));
	Poco::SharedPtr<PrefixFactory> jsonLong(new PrefixFactory("/json-1.0", "jsonLong"));
	Poco::SharedPtr<PrefixFactory> fallback(new PrefixFactory("/", "default"));
	CompoundFactory::FactoryList list;
	list.push_back(json);
	list.push_back(jsonLong);

	struct Case
	{
		const char* uri;
		bool withDefault;
		const char* expected;
	};
	const Case cases[] = {
		{"/json-1.0", false, "json"}, // the first in registration order, the rest are not asked
		{"/other", false, "<none>"},
		{"/other", true, "default"},
		{"/json-1.0", true, "json"},
	};
	for (const Case& c : cases)
	{
		// A null default means no fallback, so a request that nobody claims gets no handler. The
		// factories are shared by all the cases, and their counters run on through the loop.
		CompoundFactory compound(list, c.withDefault ? CompoundFactory::FactoryPtr(fallback) : CompoundFactory::FactoryPtr());
		FakeRequest request(c.uri);
		EXPECT_EQ(c.expected, handlerName(compound.createRequestHandler(request))) << c.uri << " default " << c.withDefault;
	}
	// The two "/other" cases make the 2; both "/json-1.0" cases end at the first factory.
	EXPECT_EQ(2, jsonLong->asked); // asked only while nobody before it claimed the request
}

TEST(CompoundFactoryTest, KeepsItsOwnCopyOfTheList)
{
	CompoundFactory::FactoryList list;
	list.push_back(new PrefixFactory("/a", "a"));
	CompoundFactory compound(list, CompoundFactory::FactoryPtr());
	// Added after the compound factory was built, so "/b" must stay unclaimed.
	list.push_back(new PrefixFactory("/b", "b"));
	FakeRequest request("/b");
	EXPECT_EQ("<none>", handlerName(compound.createRequestHandler(request)));
}

TEST(CompoundFactoryTest, AHandlerWithoutTheTlsRuleIsRefused)
{
	CompoundFactory::FactoryList list;
	// The last argument makes this factory return a PlainPocoHandler, and the prefix "/" makes
	// sure it claims the request.
	list.push_back(new PrefixFactory("/", "poco", false, true));
	CompoundFactory compound(list, CompoundFactory::FactoryPtr());
	FakeRequest request("/x");
	// The mismatch shows when the handler is created, before any request is handled.
	EXPECT_THROW(compound.createRequestHandler(request), Poco::BadCastException);
}

TEST(CompoundFactoryTest, WrapperAsksTheInnerHandlerForTheTlsRule)
{
	FakeRequest request("/x");
	HTTPRequestHandlerWrapper secureOnly(new NamedHandler("s", true));
	HTTPRequestHandlerWrapper plainToo(new NamedHandler("p", false));
	EXPECT_TRUE(secureOnly.requiresSecureConnection(request));
	EXPECT_FALSE(plainToo.requiresSecureConnection(request));

	// A plain request to the TLS-only handler is refused with 403 and an empty body.
	FakeResponse& response = static_cast<FakeResponse&>(request.response());
	// Uses the overload without the secure flag, so the wrapper has to find out for itself that
	// the request is plain.
	secureOnly.handleRequest(request, response);
	EXPECT_EQ(Poco::Net::HTTPResponse::HTTP_FORBIDDEN, response.getStatus());
	EXPECT_EQ(0, response.getContentLength());
	EXPECT_TRUE(response.sent());
}

namespace {

Poco::ThreadLocal<int> requestScratch;

class ScratchHandler: public SecureHTTPRequestHandler
	/// Leaves a value in thread-local storage, and throws when asked to.
{
public:
	explicit ScratchHandler(bool fail): _fail(fail)
	{
	}

	void handleRequest(Poco::Net::HTTPServerRequest&, Poco::Net::HTTPServerResponse&, bool) override
	{
		// Stores the value it finds before overwriting it, which shows whether the slot was
		// cleared ahead of the handler.
		seen = *requestScratch;
		*requestScratch = 42;
		// Throws after writing 42, so the slot is dirty at the moment the exception leaves.
		if (_fail)
			throw Poco::RuntimeException("handler failed");
	}

	bool requiresSecureConnection(Poco::Net::HTTPServerRequest&) const override
	{
		return false;
	}

	// -1 means the handler never ran, which a cleared slot, reading 0, cannot be mistaken for.
	int seen = -1;

private:
	bool _fail;
};

class WrapperRun: public Poco::Runnable
{
public:
	void run() override
	{
		FakeRequest request("/x");
		*requestScratch = 7; // left by an earlier request on this thread
		// The raw pointer is kept to read "seen" afterwards; "failing" stays in scope until the
		// method ends.
		auto* inner = new ScratchHandler(true);
		HTTPRequestHandlerWrapper failing(inner);
		try
		{
			failing.handleRequest(request, request.response(), false);
		}
		catch (Poco::RuntimeException&)
		{
			// The wrapper has to pass the exception on after its cleanup, not swallow it.
			threw = true;
		}
		seenBefore = inner->seen;
		after = *requestScratch;
	}

	bool threw = false;
	int seenBefore = -1;
	int after = -1;
};

} // namespace

TEST(CompoundFactoryTest, WrapperClearsThreadLocalStorageAroundTheHandler)
{
	// Poco's thread-local storage belongs to Poco threads, like the workers.
	WrapperRun job;
	Poco::Thread thread;
	thread.start(job);
	// The fields of the job are read only after the thread has ended.
	thread.join();
	EXPECT_TRUE(job.threw);
	// The slot goes from 7 to 0 before the handler, to 42 inside it and back to 0 afterwards. A 7
	// here would mean no clearing before the handler, and a 42 below no clearing after the
	// exception.
	EXPECT_EQ(0, job.seenBefore);
	EXPECT_EQ(0, job.after);
}
