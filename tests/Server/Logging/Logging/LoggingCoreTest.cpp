/*
 * The core of logging is tested from the log statement to the sink: macros in Widget and
 * SessionWidget build a Message with its call site, the category passes it on, and sinks receive
 * it. CaptureSink records what arrives, so tests that use it clear it first and take the records
 * afterwards. Further tests cover the category hierarchy, message equality, deferred formatting,
 * escaping of control characters and the order of sinks. Categories and registered sinks live in
 * one shared CategoryManager, so tests use names of their own.
 */
#include "LoggingTestSupport.h"

#include "Vornex/Tindral/Logging/Logging.h"
#include "Vornex/Tindral/Logging/PocoLoggingProfile.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdarg>
#include <string>
#include <vector>

using namespace Vornex::Tindral::Logging;
using Vornex::Foundation::String;
using LoggingTest::CaptureSink;

namespace {

Message lazyMessage(const char* format, ...)
{
	va_list args;
	va_start(args, format);
	Message message = Message::withVaList(Message::PRIO_INFO, "/src/a/File.cpp", 10, "f", "void f()", nullptr, Tag(), format, args);
	EXPECT_FALSE(message.isFormatted());
	// A copy, made while the arguments are still there, is complete: copying
	// formats the source first.
	Message copy(message);
	// The arguments may end only now: making the copy formatted the source as well, so neither
	// message needs them any more.
	va_end(args);
	EXPECT_TRUE(message.isFormatted());
	EXPECT_TRUE(copy.isFormatted());
	return copy;
}

Message sample()
{
	// Static, so that each call yields the same address and two samples agree on their object.
	static int object;
	return Message::withString(Message::PRIO_WARNING, "/x/Server.cpp", 42, "run", "void Server::run()", &object,
		Tag("live", 3), "text");
}

class Widget
{
	VXF_LOGGING_CATEGORY("Test.Widget")

public:
	int memberLine = 0;
	int staticLine = 0;

	void work(int n)
	{
		// The log statement must stay on the very next line, or the recorded number no longer
		// matches its call site. The same holds in check().
		memberLine = __LINE__ + 1;
		VXF_LOG_ERROR("member %d", n);
	}

	static int check(const char* what)
	{
		int line = __LINE__ + 1;
		VXF_LOG_DEBUG_STATIC("static %s", what);
		return line;
	}
};

class SessionWidget
{
	VXF_LOGGING_CATEGORY_CUSTOM_TAG("test.session")

public:
	// With the custom tag macro the class supplies this method itself, and its log statements
	// carry the tag it returns.
	Tag vxf_getLoggingTag() const
	{
		return Tag("live", 7);
	}

	void work()
	{
		VXF_LOG_INFO("in session");
	}
};

} // namespace

TEST(LoggingCoreTest, CategoriesFormADottedHierarchyIgnoringCase)
{
	CategoryManager& manager = CategoryManager::instance();
	Category& first = manager.getCategory("LcCore.Server");
	Category& second = manager.getCategory("lccore.server");
	EXPECT_EQ(&first, &second);
	// The spelling of the first request is kept as the name; later requests in other case find the
	// same object.
	EXPECT_EQ("LcCore.Server", second.name());
	EXPECT_EQ("lccore.server", second.lowerCaseName());
	ASSERT_NE(nullptr, first.parent());
	EXPECT_EQ("LcCore", first.parent()->name());
	EXPECT_EQ(nullptr, first.parent()->parent());

	// Asking for a nested name creates its missing ancestors too: "lca.b.c" brings "lca.b" and
	// "lca" into being.
	Category& abc = manager.getCategory("lca.b.c");
	ASSERT_NE(nullptr, abc.parent());
	EXPECT_EQ("lca.b", abc.parent()->name());
	ASSERT_NE(nullptr, abc.parent()->parent());
	EXPECT_EQ("lca", abc.parent()->parent()->name());
	EXPECT_EQ(&manager.getCategory("lca"), abc.parent()->parent());

	// A dot at the start or end makes no hierarchy: these names have no parent, just like a name
	// without dots.
	for (const char* name: {".lcx", "lcx.y.", "lcplain"})
		EXPECT_EQ(nullptr, manager.getCategory(name).parent()) << name;

	Vornex::Foundation::Vector<String> names = manager.categoryNames();
	EXPECT_TRUE(std::is_sorted(names.begin(), names.end()));
	for (const char* name: {"lccore", "lccore.server", "lca", "lca.b", "lca.b.c", ".lcx", "lcx.y.", "lcplain"})
		EXPECT_NE(names.end(), std::find(names.begin(), names.end(), String(name))) << name;
	// The list holds lower-case names, so the spelling used at creation is absent from it.
	EXPECT_EQ(names.end(), std::find(names.begin(), names.end(), String("LcCore.Server")));
}

TEST(LoggingCoreTest, FileNameIsTheLastComponent)
{
	// A slash takes precedence over a backslash: "a\b/c\d.cpp" is cut after the slash and keeps
	// "c\d.cpp". Backslashes separate only when the path has no slash, and a trailing slash leaves
	// an empty name.
	struct Case
	{
		const char* path;
		const char* expected;
	} cases[] = {
		{"/a/b/Server.cpp", "Server.cpp"},
		{"C:\\src\\Server.cpp", "Server.cpp"},
		{"Server.cpp", "Server.cpp"},
		{"a\\b/c\\d.cpp", "c\\d.cpp"},
		{"dir/", ""},
	};
	for (const Case& c: cases)
		EXPECT_EQ(c.expected, fileName(c.path)) << c.path;
	EXPECT_EQ("Server.cpp", sample().file());
}

TEST(LoggingCoreTest, EqualityIgnoresOnlyFunctionNameAndTime)
{
	Message base = sample();

	// The bare file name matches the base although that was built from "/x/Server.cpp", because a
	// message keeps only the last component.
	Message otherFunction = Message::withString(Message::PRIO_WARNING, "Server.cpp", 42, "other", "void Server::run()",
		base.object(), Tag("live", 3), "text");
	otherFunction.setTimestamp(Poco::Timestamp(0));
	EXPECT_TRUE(base == otherFunction);

	int otherObject;
	// Each entry departs from the base in one property, so a failing index names the one that
	// equality overlooked. The last entry shows that tag names are compared with regard to case.
	std::vector<Message> different = {
		Message::withString(Message::PRIO_ERROR, "Server.cpp", 42, "run", "void Server::run()", base.object(), Tag("live", 3), "text"),
		Message::withString(Message::PRIO_WARNING, "Other.cpp", 42, "run", "void Server::run()", base.object(), Tag("live", 3), "text"),
		Message::withString(Message::PRIO_WARNING, "Server.cpp", 43, "run", "void Server::run()", base.object(), Tag("live", 3), "text"),
		Message::withString(Message::PRIO_WARNING, "Server.cpp", 42, "run", "void Server::go()", base.object(), Tag("live", 3), "text"),
		Message::withString(Message::PRIO_WARNING, "Server.cpp", 42, "run", "void Server::run()", base.object(), Tag("live", 3), "texts"),
		Message::withString(Message::PRIO_WARNING, "Server.cpp", 42, "run", "void Server::run()", &otherObject, Tag("live", 3), "text"),
		Message::withString(Message::PRIO_WARNING, "Server.cpp", 42, "run", "void Server::run()", base.object(), Tag("live", 4), "text"),
		Message::withString(Message::PRIO_WARNING, "Server.cpp", 42, "run", "void Server::run()", base.object(), Tag("Live", 3), "text"),
	};
	for (std::size_t i = 0; i < different.size(); ++i)
		EXPECT_FALSE(base == different[i]) << "case " << i;

	EXPECT_FALSE(Message() == base);
}

TEST(LoggingCoreTest, FormattingIsLazyAndCopiesAreComplete)
{
	// The format %05.1f rounds 3.14159 to 3.1 and pads it with zeros to five characters, giving
	// 003.1.
	Message message = lazyMessage("%s=%d (%05.1f)", "x", 42, 3.14159);
	EXPECT_EQ("x=42 (003.1)", message.text());
	EXPECT_EQ("Release 3 done", Message::withFormat(Message::PRIO_INFO, "a", 1, "", "", nullptr, Tag(), "Release %d %s", 3, "done").text());

	Message assigned;
	assigned = message;
	EXPECT_EQ(message.text(), assigned.text());
	EXPECT_EQ("File.cpp", assigned.file());
}

TEST(LoggingCoreTest, ControlCharactersOfFormattedTextAreWrittenOut)
{
	// A client's text cannot overwrite or forge a line: CR and other control
	// characters are escaped; line feeds stay for the layouts to indent.
	struct Case
	{
		std::string argument;
		std::string text;
	} cases[] = {
		{"id\r\nERROR forged", "[id\\r\nERROR forged]"},
		{"bell\a del\x7f tab\t", "[bell\\x07 del\\x7F tab\t]"},
		{"caf\xC3\xA9", "[caf\xC3\xA9]"},
	};
	// Each argument goes through three routes, as a format argument, as a finished string and as a
	// format without arguments, and must come out the same. CR becomes \r, other control bytes
	// become \x with two upper-case digits, as 0x7F gives \x7F; tabs, line feeds and the UTF-8
	// bytes of an accented letter stay.
	for (const Case& c: cases)
	{
		EXPECT_EQ(c.text, Message::withFormat(Message::PRIO_INFO, "a", 1, "", "", nullptr, Tag(), "[%s]",
			c.argument.c_str()).text());
		EXPECT_EQ(c.text, Message::withString(Message::PRIO_INFO, "a", 1, "", "", nullptr, Tag(), "[" + c.argument + "]").text());
		// A format with nothing to fill in is the text as it stands.
		EXPECT_EQ(c.text, Message::withFormat(Message::PRIO_INFO, "a", 1, "", "", nullptr, Tag(),
			("[" + c.argument + "]").c_str()).text());
	}
	// The length 5 is given because a string built from the bare literal would end at the zero
	// byte.
	EXPECT_EQ("nul\\x00x", Message::withString(Message::PRIO_INFO, "a", 1, "", "", nullptr, Tag(),
		std::string("nul\0x", 5)).text());
}

TEST(LoggingCoreTest, PriorityTexts)
{
	struct Case
	{
		int priority;
		const char* text;
	} cases[] = {
		{1, "ERROR"}, {2, "WARN "}, {3, "FIXME"}, {4, "INFO "}, {5, "DEBUG"}, {6, "LOG  "}, {7, "TRACE"},
		{0, "     "}, {8, "     "}, {9, "     "},
	};
	// Texts are padded to five characters so that columns line up; values outside 1 to 7 give five
	// blanks.
	for (const Case& c: cases)
		EXPECT_EQ(c.text, PocoLoggingProfile::priorityAsText(static_cast<Message::Priority>(c.priority))) << c.priority;
}

TEST(LoggingCoreTest, LogStatementsCarryTheirCallSite)
{
	CaptureSink& sink = CaptureSink::instance();
	sink.clear();

	Widget widget;
	widget.work(5);
	int staticLine = Widget::check("ok");
	SessionWidget session;
	session.work();

	// Records come back in the order of the calls: the member statement, the static one, then the
	// session.
	std::vector<LoggingTest::Record> records = sink.take();
	ASSERT_EQ(3u, records.size());

	EXPECT_EQ("Test.Widget", records[0].category);
	const Message& member = records[0].message;
	EXPECT_EQ(Message::PRIO_ERROR, member.priority());
	EXPECT_EQ("member 5", member.text());
	EXPECT_EQ("LoggingCoreTest.cpp", member.file());
	EXPECT_EQ(widget.memberLine, member.line());
	EXPECT_EQ("work", member.function());
	// A search is used because the full signature also holds the return type and the enclosing
	// namespace.
	EXPECT_NE(String::npos, member.prettyFunction().find("Widget::work(int)"));
	EXPECT_EQ(&widget, member.object());
	EXPECT_EQ(Tag(), member.tag());

	const Message& fromStatic = records[1].message;
	EXPECT_EQ(Message::PRIO_DEBUG, fromStatic.priority());
	EXPECT_EQ("static ok", fromStatic.text());
	EXPECT_EQ(staticLine, fromStatic.line());
	// A static method has no this, so its message carries no object.
	EXPECT_EQ(nullptr, fromStatic.object());

	EXPECT_EQ("test.session", records[2].category);
	EXPECT_EQ(Tag("live", 7), records[2].message.tag());

	// The macro's category and a lookup by lower-case name lead to the same object.
	EXPECT_EQ(&Widget::vxf_getLoggingCategoryStatic(), &CategoryManager::instance().getCategory("test.widget"));
}

namespace {

std::vector<int> sinkOrder;

class OrderSink: public Sink
{
public:
	explicit OrderSink(int id): _id(id)
	{
	}

	void logMessage(const Category& category, const Message&) override
	{
		// The sinks stay registered after their test, so messages of other categories must not add
		// to the order.
		if (category.name() == "lcorder")
			sinkOrder.push_back(_id);
	}

private:
	int _id;
};

} // namespace

TEST(LoggingCoreTest, EverySinkGetsEveryMessageInRegistrationOrder)
{
	Vornex::Foundation::AutoPtr<OrderSink> first(new OrderSink(1));
	Vornex::Foundation::AutoPtr<OrderSink> second(new OrderSink(2));
	CategoryManager::instance().registerSink(first.get());
	CategoryManager::instance().registerSink(second.get());
	// One reference belongs to the AutoPtr and one to the manager, which keeps a registered sink
	// alive by itself.
	EXPECT_EQ(2, first->referenceCount());

	Category& category = CategoryManager::instance().getCategory("lcorder");
	// TRACE is the least urgent named priority, yet it reaches both sinks: the category itself
	// holds nothing back here.
	category.log(Message::withString(Message::PRIO_TRACE, "f", 1, "", "", nullptr, Tag(), "x"));
	EXPECT_EQ((std::vector<int>{1, 2}), sinkOrder);
}
