// The conversion queue's JSON methods through the envelope, against a
// recording queue: what reaches the queue, what the client gets back, and
// the access rules for the source item, external subtitle files and other
// accounts' conversions.

#include "LibraryTestSupport.h"
#include "../Network/JsonEnvelope.h"

#include "Vornex/Tindral/Model/ConversionServiceJsonHandler.h"
#include "Vornex/Tindral/Model/ResourceHash.h"
#include "Vornex/Tindral/Network/JsonRequestHandlerFactory.h"
#include "QuillonTest/KeyBitsScope.h"

#include <memory>
#include <string>
#include <vector>

using QuillonTest::FakeRequest;
using QuillonTest::parseJson;
using Vornex::Foundation::List;
using Vornex::Foundation::String;
using Vornex::Tindral::Core::InfoUtil;
using Vornex::Tindral::Model::ConversionService;
using Vornex::Tindral::Model::ItemId;
using Vornex::Tindral::Model::ResourceHash;
using Vornex::Tindral::Network::JsonRequestHandlerFactory;
using Vornex::Tindral::Subtitles::SubtitleReference;

namespace {

// The tests install it with setInstance, so the JSON handlers call it where they would call the
// real queue. The verdict on access is not faked: the control methods ask the Caller they were
// given. A refused call is recorded too, so an entry in `calls` means that it arrived, not that it
// was allowed.
class RecordingQueue: public ConversionService
	/// Stands in for the process's queue: records each call;
	/// initConversion answers with `response`.
{
public:
	// The answer does not depend on the request and stays set until a test replaces it, so a test
	// that needs a particular outcome sets `response` before calling.
	ConversionService::InitResponse initConversion(const ConversionService::InitRequest& request) override
	{
		calls.push_back("init");
		requests.push_back(request);
		return response;
	}

	// Records for example "stop A.mp4 keep". An id without a path leaves "stop " with its trailing
	// blank.
	bool stopConversion(const ItemId& targetItemId, bool keep, const Caller& caller) override
	{
		calls.push_back(std::string("stop ") + targetItemId.property("RelativePath").stringValue() + (keep ? " keep" : ""));
		return answer(caller);
	}

	bool pause(const Caller& caller) override
	{
		calls.push_back("pause");
		return answer(caller);
	}

	bool resume(const Caller& caller) override
	{
		calls.push_back("resume");
		return answer(caller);
	}

	// Order and repeats are kept as they arrive, and an empty list records the bare word.
	bool reorder(const List<ItemId>& targetItemIds, const Caller& caller) override
	{
		std::string text = "reorder";
		for (const ItemId& id: *targetItemIds)
			text += " " + id.property("RelativePath").stringValue();
		calls.push_back(text);
		return answer(caller);
	}

	bool answer(const Caller& caller)
		/// As the queue would if every entry were the owner's.
	{
		callers.push_back(caller);
		ConversionService::ConversionItem entry;
		entry.initRequest.userId = owner;
		// False is what the handler turns into the client's access error. The made-up entry
		// carries nothing but the owner's account, so that is the sole thing the verdict can rest
		// on besides the caller.
		return caller.mayActOn(entry);
	}

	ConversionService::InitResponse response;
	std::vector<std::string> calls;
	std::vector<Caller> callers;
	std::string owner;
		/// The account whose entries the calls name.
	std::vector<ConversionService::InitRequest> requests;
};

class ConversionMethodsTest: public QuillonTest::LibraryFixture
{
protected:
	// The base comes first because it supplies the accounts: kidId is read at the end. The kid is
	// thereby the owner in every test that does not set another one.
	void SetUp() override
	{
		QuillonTest::LibraryFixture::SetUp();
		verification = InfoUtil::instance()->getCertificateHash2();
		factory.reset(new JsonRequestHandlerFactory);
		ConversionService::JsonHandler::registerHandlers(*factory);
		ConversionService::setInstance(&queue);
		queue.owner = kidId;
	}

	// Sends one method through the whole envelope, including the log-in, as "master" unless told
	// otherwise. The client id, device name and peer address given here are what the queue should
	// later see in the request.
	Json::Value call(const std::string& method, const Json::Value& params, const std::string& user = "master",
		const std::string& password = "masterpw")
	{
		Json::Value info(Json::objectValue);
		info["verification"] = verification;
		info["userName"] = user;
		info["password"] = saltedPassword(password);
		info["clientId"] = "client-1";
		info["deviceName"] = "Phone";
		info["version"] = 101.0;
		return QuillonTest::callEnvelope(*factory, QuillonTest::envelope(method, info, params), "192.0.2.10:50000");
	}

	Json::Value initParams(const ItemId& source)
	{
		Json::Value params(Json::objectValue);
		params["itemId"] = source.serialize();
		return params;
	}

	// The path is sent just as the test wrote it, so whatever happens to it happens on the
	// server's side.
	Json::Value withSubtitleFile(const ItemId& source, const std::string& path)
	{
		SubtitleReference reference;
		reference.type = SubtitleReference::TYPE_FILE;
		reference.path = path;
		Json::Value params = initParams(source);
		params["subtitleReference"] = reference.serialize();
		return params;
	}

	RecordingQueue queue;
	// As a member it is in force before SetUp runs, and so before the certificate's hash is asked
	// for.
	QuillonTest::KeyBitsScope keyBits{2048}; // what the server fixtures use: the certificate is shared
	String verification;
	std::unique_ptr<JsonRequestHandlerFactory> factory;
};

TEST_F(ConversionMethodsTest, OneHandlerServesTheFiveNamesOnBothServers)
{
	const auto handler = factory->getHandler("initConversion");
	ASSERT_TRUE(handler);
	// Comparing the pointers shows that the names share one object and not merely one class.
	for (const char* name: {"stopConversion", "pauseConversion", "resumeConversion", "reorderConversionQueue"})
		EXPECT_EQ(handler.get(), factory->getHandler(name).get()) << name;
	EXPECT_TRUE(handler->needsAuthentication());
	EXPECT_FALSE(handler->localhostOnly());

	FakeRequest fake("/json-1.0", "", "192.0.2.10:50000");
	// Built by hand so that the handler can be called directly, with a name it was not registered
	// for. Such a name gives a null result without an error text and does not touch the queue.
	const Vornex::Tindral::Network::JsonHandler::RequestContext context(fake, "c", 0, true, "master", "master", "d");
	String error;
	EXPECT_TRUE(handler->handleMethod("convert", Json::Value(), error, context).isNull());
	EXPECT_TRUE(error.empty());
	EXPECT_TRUE(queue.calls.empty());
}

TEST_F(ConversionMethodsTest, InitConversionHandsTheRequestToTheQueueAndAnswersItsTarget)
{
	const ItemId source = itemId(moviesId, "A.MKV");
	const ItemId target = itemId("ConvertedFilesShare", "A.mp4");
	queue.response.targetItemId = target;
	queue.response.targetFileName = "A.mp4";
	// Needs more than 32 bits: cut down to 32, it would arrive as 5.
	queue.response.managerStateVersion = (Poco::UInt64(1) << 40) + 5;

	Json::Value params = initParams(source);
	params["keepAudio"] = true;
	params["videoStreamName"] = "video0";
	params["audioGain"] = 1.5;
	params["userId"] = "forged";        // the server's identity wins
	params["clientAddress"] = "10.0.0.1";
	params["resourceHash"] = "forged";
	const Json::Value answer = call("initConversion", params);

	EXPECT_EQ(0, answer["errorCode"].asInt()) << answer.toStyledString();
	// The member is absent on success, not present and empty.
	EXPECT_FALSE(answer.isMember("errorMessage"));
	EXPECT_EQ(target.serialize(), answer["result"]["targetItemId"].asString());
	EXPECT_EQ("A.mp4", answer["result"]["targetFileName"].asString());
	ASSERT_TRUE(answer["result"]["managerStateVersion"].isUInt64());
	EXPECT_EQ((Poco::UInt64(1) << 40) + 5, answer["result"]["managerStateVersion"].asUInt64());
	// Exactly the three members checked above, so nothing else of the response goes out to the
	// client.
	EXPECT_EQ(3u, answer["result"].size());

	ASSERT_EQ(1u, queue.requests.size());
	const ConversionService::InitRequest& request = queue.requests[0];
	EXPECT_EQ(source, request.itemId);
	EXPECT_EQ("client-1", request.clientId);
	EXPECT_EQ("master", request.userId);
	EXPECT_EQ("Phone", request.deviceName);
	EXPECT_EQ("192.0.2.10", request.clientAddress);
	EXPECT_EQ(ResourceHash::forFile(movies + "/A.MKV"), request.resourceHash);
	// Rules out that the comparison above held because both hashes were empty.
	EXPECT_EQ(40u, request.resourceHash.size());
	EXPECT_TRUE(request.keepAudio);
	// Was not sent, so it must come out as false; keepAudio next to it was sent as true.
	EXPECT_FALSE(request.keepVideo);
	EXPECT_EQ("video0", request.videoStreamName);
	EXPECT_EQ(1.5, request.audioGain);
}

TEST_F(ConversionMethodsTest, InitConversionPassesEachErrorTextOfTheQueueOn)
{
	// In the order in which the queue checks.
	const char* const texts[] = {
		"Invalid item.",
		"Can not convert a directory.",
		"Do not have permissions to read the file.",
		"No decoder available for type 'video/x-h265'.",
		"Couldn't create file name for converted files.",
		"Can not write to destination folder (Conversion Folder)",
	};
	for (const char* text: texts)
	{
		// Starts from a fresh response, so nothing of the previous round is carried over.
		queue.response = ConversionService::InitResponse();
		queue.response.errorMessage = text;
		const Json::Value answer = call("initConversion", initParams(itemId(moviesId, "b.mp4")));
		// A refusal by the queue is not an error of the envelope: the code stays 0, the text goes
		// into errorMessage and the result is null. A client has to look at the text as well as
		// the code.
		EXPECT_EQ(0, answer["errorCode"].asInt()) << text;
		EXPECT_EQ(text, answer["errorMessage"].asString());
		EXPECT_TRUE(answer["result"].isNull()) << text;
	}
	// The requests are not cleared between rounds, so six means that each text came from a call
	// that did reach the queue.
	EXPECT_EQ(6u, queue.requests.size());
}

TEST_F(ConversionMethodsTest, InitConversionChecksTheCallersAccessToTheSource)
{
	// The queue refuses whatever arrives, so code 0 below tells of a request that passed the
	// access check, not of a started conversion.
	queue.response.errorMessage = "Invalid item.";
	const struct
	{
		const char* user;
		const char* password;
		ItemId source;
		bool reachesQueue;
	} cases[] = {
		{"kid", "kidpw", itemId(seriesId, "Show/e01.mkv"), false},
		{"kid", "kidpw", itemId(moviesId, "b.mp4"), true},
		{"parent", "parentpw", itemId(seriesId, "Show/e01.mkv"), true},
		// Unknown ids are no one's: the queue refuses them itself.
		{"kid", "kidpw", ItemId::deserialize("not an id"), true},
		{"kid", "kidpw", itemId("no-such-share", "b.mp4"), true},
	};
	for (const auto& c: cases)
	{
		queue.requests.clear();
		const Json::Value answer = call("initConversion", initParams(c.source), c.user, c.password);
		if (c.reachesQueue)
		{
			EXPECT_EQ(0, answer["errorCode"].asInt()) << c.user << " " << c.source.serialize();
			EXPECT_EQ(1u, queue.requests.size());
		}
		else
		{
			EXPECT_EQ(JsonRequestHandlerFactory::ERROR_AUTHENTICATION, answer["errorCode"].asInt());
			EXPECT_EQ("Authentication error.", answer["errorMessage"].asString());
			// The check comes before the queue: a refused source is not even passed on for the
			// queue to judge.
			EXPECT_TRUE(queue.requests.empty());
		}
	}

	// An id that does not parse reaches the queue empty and without a hash.
	queue.requests.clear();
	Json::Value params(Json::objectValue);
	// Unlike a source the caller may not read, this is no access error: the queue gets the empty
	// id and gives its own answer.
	params["itemId"] = "{broken";
	EXPECT_EQ("Invalid item.", call("initConversion", params)["errorMessage"].asString());
	ASSERT_EQ(1u, queue.requests.size());
	EXPECT_TRUE(queue.requests[0].itemId.isEmpty());
	EXPECT_TRUE(queue.requests[0].resourceHash.empty());

	// Without valid credentials nothing reaches the handler.
	queue.requests.clear();
	EXPECT_EQ(JsonRequestHandlerFactory::ERROR_AUTHENTICATION,
		call("initConversion", initParams(itemId(moviesId, "b.mp4")), "kid", "wrong")["errorCode"].asInt());
	EXPECT_TRUE(queue.requests.empty());
}

TEST_F(ConversionMethodsTest, ExternalSubtitleFilesAreReadOnlyInsideTheCallersShares)
{
	QuillonTest::writeFile(movies + "/A.srt", "1\n00:00:01,000 --> 00:00:02,000\nHi\n");
	QuillonTest::writeFile(series + "/Show/e01.srt", "x");
	QuillonTest::writeFile(outside.path() + "/secret.srt", "x");
	// A sibling whose name begins with the name of the share. Comparing the start of the path as
	// plain text would take it for a part of "Movies", so the match has to end at a folder
	// boundary.
	QuillonTest::makeFolder(root.path() + "/Movies-not");
	QuillonTest::writeFile(root.path() + "/Movies-not/A.srt", "x");
	queue.response.errorMessage = "stop here";
	const ItemId source = itemId(moviesId, "A.MKV");

	// The last member tells whether the reference should reach the queue as sent or be emptied.
	const struct
	{
		std::string user;
		std::string password;
		std::string path;
		bool kept;
	} cases[] = {
		{"kid", "kidpw", movies + "/A.srt", true},
		{"kid", "kidpw", movies + "/Extras/../A.srt", true},
		{"kid", "kidpw", series + "/Show/e01.srt", false},           // a share the kid may not read
		{"parent", "parentpw", series + "/Show/e01.srt", true},
		{"kid", "kidpw", outside.path() + "/secret.srt", false},      // no share at all
		{"kid", "kidpw", movies + "/Linked/secret.srt", false},       // a link out of the share
		{"kid", "kidpw", movies + "/../Movies-not/A.srt", false},    // a name that only starts like the share
		{"kid", "kidpw", movies + "/missing.srt", false},
		{"kid", "kidpw", "A.srt", false},                            // relative to the server's folder
		{"kid", "kidpw", "", false},
	};
	for (const auto& c: cases)
	{
		queue.requests.clear();
		call("initConversion", withSubtitleFile(source, c.path), c.user, c.password);
		// A path that is not accepted does not refuse the conversion: the request still reaches
		// the queue, without its external subtitles.
		ASSERT_EQ(1u, queue.requests.size()) << c.path;
		const SubtitleReference& reference = queue.requests[0].subtitleReference;
		if (c.kept)
		{
			EXPECT_EQ(SubtitleReference::TYPE_FILE, reference.type) << c.user << " " << c.path;
			// The path is handed on as the client wrote it: "Extras/../A.srt" is accepted for
			// where it leads, but not rewritten.
			EXPECT_EQ(c.path, reference.path);
		}
		else
		{
			// Type and path are both cleared, so the queue has no leftover path to open.
			EXPECT_EQ(SubtitleReference::TYPE_NONE, reference.type) << c.user << " " << c.path;
			EXPECT_TRUE(reference.path.empty());
		}
	}

	// A stream of the source is no file: it passes unchanged.
	SubtitleReference stream;
	stream.type = SubtitleReference::TYPE_STREAM;
	stream.streamName = "subtitle0";
	Json::Value params = initParams(source);
	params["subtitleReference"] = stream.serialize();
	queue.requests.clear();
	call("initConversion", params, "kid", "kidpw");
	ASSERT_EQ(1u, queue.requests.size());
	EXPECT_EQ(stream, queue.requests[0].subtitleReference);
}

TEST_F(ConversionMethodsTest, MembersOfTheWrongKindGetTheEnvelopesExceptionErrorAndReachNoQueue)
{
	const ItemId source = itemId(moviesId, "A.MKV");
	Json::Value objectFlag = initParams(source);
	// Indexing a missing member makes it an object, so keepVideo is sent as {"on": true}, which
	// jsoncpp will not convert to a bool.
	objectFlag["keepVideo"]["on"] = true;
	Json::Value arrayName = initParams(source);
	// Likewise sends an array holding "video0" where a text is expected.
	arrayName["videoStreamName"].append("video0");
	Json::Value stopObject(Json::objectValue);
	stopObject["targetItemId"] = itemId("ConvertedFilesShare", "A.mp4").serialize();
	stopObject["keep"]["yes"] = 1;
	Json::Value reorderObjects(Json::objectValue);
	// A list of the right kind with a wrong element: an object in place of an id text.
	reorderObjects["targetItemIds"].append(Json::Value(Json::objectValue));

	const struct
	{
		const char* method;
		Json::Value params;
	} cases[] = {
		{"initConversion", objectFlag},
		{"initConversion", arrayName},
		{"initConversion", Json::Value("text")},
		{"stopConversion", stopObject},
		{"reorderConversionQueue", reorderObjects},
	};
	for (const auto& c: cases)
	{
		const Json::Value answer = call(c.method, c.params);
		EXPECT_EQ(JsonRequestHandlerFactory::ERROR_EXCEPTION, answer["errorCode"].asInt())
			<< c.method << " " << c.params.toStyledString();
		EXPECT_FALSE(answer["errorMessage"].asString().empty());
		EXPECT_TRUE(answer["result"].isNull());
	}
	// Not cleared during the loop, so it covers the five cases together: the parameters are read
	// in full before the queue is called, and a bad member can not leave a half-done action
	// behind.
	EXPECT_TRUE(queue.calls.empty());
}

TEST_F(ConversionMethodsTest, QueueControlsReachTheQueueAndAnswerNull)
{
	auto target = [&](const std::string& name) { return Json::Value(itemId("ConvertedFilesShare", name).serialize()); };
	Json::Value stopKeep(Json::objectValue);
	stopKeep["targetItemId"] = target("A.mp4");
	stopKeep["keep"] = true;
	Json::Value stopDrop(Json::objectValue);
	// Sent without "keep", which must count as false: the expected record is "stop B.mp4" without
	// the suffix.
	stopDrop["targetItemId"] = target("B.mp4");
	Json::Value stopUnknown(Json::objectValue);
	// Does not parse as an id, yet is no error here: the queue receives an empty id, recorded as
	// "stop ".
	stopUnknown["targetItemId"] = "nonsense";
	Json::Value reorder(Json::objectValue);
	for (const char* name: {"D.mp4", "B.mp4", "D.mp4", "Z.mp4"})
		reorder["targetItemIds"].append(target(name));

	const struct
	{
		const char* method;
		Json::Value params;
		const char* call;
	} cases[] = {
		{"stopConversion", stopKeep, "stop A.mp4 keep"},
		{"stopConversion", stopDrop, "stop B.mp4"},
		{"stopConversion", stopUnknown, "stop "},
		{"pauseConversion", Json::Value(), "pause"},
		{"pauseConversion", Json::Value(), "pause"},
		{"resumeConversion", Json::Value(), "resume"},
		// The list goes on as given: repeats and unknown ids are the queue's.
		{"reorderConversionQueue", reorder, "reorder D.mp4 B.mp4 D.mp4 Z.mp4"},
		{"reorderConversionQueue", Json::Value(Json::objectValue), "reorder"},
		{"reorderConversionQueue", Json::Value(), "reorder"},
	};
	// The two pause rows in a row show that the handler does not swallow a repeated call; whether
	// it changes something is left to the queue.
	for (const auto& c: cases)
	{
		queue.calls.clear();
		// The kid is the owner set in SetUp, so these calls pass the access rule and just their
		// forwarding is tested.
		const Json::Value answer = call(c.method, c.params, "kid", "kidpw");
		EXPECT_EQ(0, answer["errorCode"].asInt()) << c.method << answer.toStyledString();
		EXPECT_FALSE(answer.isMember("errorMessage")) << c.method;
		// Indexing a missing member also gives null, so isMember is needed to tell a null result
		// from none.
		EXPECT_TRUE(answer.isMember("result") && answer["result"].isNull()) << c.method;
		EXPECT_EQ(std::vector<std::string>{c.call}, queue.calls) << c.method;
	}
}

} // namespace


namespace {

// Builds the smallest parameters that name the target. Pause and resume take no target and get an
// empty object.
Json::Value queueControlParams(const std::string& method, const Json::Value& target)
{
	Json::Value params(Json::objectValue);
	if (method == "stopConversion")
	{
		params["targetItemId"] = target;
		params["keep"] = false;
	}
	else if (method == "reorderConversionQueue")
		params["targetItemIds"].append(target);
	return params;
}

// initConversion is not among them: it has no Caller argument, and its access check concerns the
// source instead.
const char* const QUEUE_CONTROLS[] = {"stopConversion", "pauseConversion", "resumeConversion", "reorderConversionQueue"};

} // namespace

TEST_F(ConversionMethodsTest, QueueControlsOnAnotherAccountsConversionsGetTheAccessError)
{
	const Json::Value target(itemId("ConvertedFilesShare", "A.mp4").serialize());
	const struct
	{
		const char* user;
		const char* password;
		// A reference, so kidId and parentId are not copied. The temporary text made from "" for
		// the master lives as long as the array, because it is bound within the braces of the
		// initializer.
		const String& userId;
		bool allowed;
	} callers[] = {
		{"kid", "kidpw", kidId, true},
		{"parent", "parentpw", parentId, false},
		{"master", "masterpw", "", false},
	};
	for (const auto& c: callers)
		for (const char* method: QUEUE_CONTROLS)
		{
			SCOPED_TRACE(std::string(c.user) + " " + method);
			queue.callers.clear();
			const Json::Value answer = call(method, queueControlParams(method, target), c.user, c.password);
			// One recorded caller even for a refused call: the handler does not decide by itself
			// but passes the identity on, and the queue's false becomes the error.
			ASSERT_EQ(1u, queue.callers.size());
			// Holds for the master too: with several accounts, even that log-in does not cover
			// other people's entries.
			EXPECT_FALSE(queue.callers[0].everyEntry);
			// The master's row leaves the id empty, which here means that it is not compared.
			if (!c.userId.empty())
			{
				EXPECT_EQ(c.userId, queue.callers[0].userId);
			}
			if (c.allowed)
			{
				EXPECT_EQ(0, answer["errorCode"].asInt()) << answer.toStyledString();
				EXPECT_TRUE(answer.isMember("result") && answer["result"].isNull());
			}
			else
			{
				EXPECT_EQ(JsonRequestHandlerFactory::ERROR_AUTHENTICATION, answer["errorCode"].asInt());
				EXPECT_EQ("Authentication error.", answer["errorMessage"].asString());
				EXPECT_TRUE(answer["result"].isNull());
			}
		}
}

namespace {

// Runs the inherited set-up with the library fixture's multi-user switch turned off.
class ConversionMethodsSingleUserTest: public ConversionMethodsTest
{
protected:
	bool multiUserMode() const override
	{
		return false;
	}
};

} // namespace

TEST_F(ConversionMethodsSingleUserTest, TheOneUserActsOnEveryConversion)
{
	// An owner that is not the caller. With several accounts this gave the access error, so
	// success here has to come from everyEntry and not from a matching user id.
	queue.owner = "someone else";
	const Json::Value target(itemId("ConvertedFilesShare", "A.mp4").serialize());
	for (const char* method: QUEUE_CONTROLS)
	{
		queue.callers.clear();
		// The log-in has no user name, just a password.
		const Json::Value answer = call(method, queueControlParams(method, target), "", "server");
		EXPECT_EQ(0, answer["errorCode"].asInt()) << method << answer.toStyledString();
		ASSERT_EQ(1u, queue.callers.size()) << method;
		EXPECT_TRUE(queue.callers[0].everyEntry) << method;
	}
}
