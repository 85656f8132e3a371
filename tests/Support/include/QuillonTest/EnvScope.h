#ifndef QuillonTest_EnvScope_INCLUDED
#define QuillonTest_EnvScope_INCLUDED

#include <cstdlib>
#include <string>

namespace QuillonTest {

class EnvScope
	/// Sets (or, with null, unsets) an environment variable and puts back
	/// what it was when the scope ends, so that later tests of the process
	/// see the environment they started with.
{
public:
	EnvScope(const char* name, const char* value):
		_name(name),
		_had(std::getenv(name) != nullptr),
		_old(_had ? std::getenv(name) : "")
	{
		if (value)
			::setenv(name, value, 1);
		else
			::unsetenv(name);
	}

	~EnvScope()
	{
		if (_had)
			::setenv(_name.c_str(), _old.c_str(), 1);
		else
			::unsetenv(_name.c_str());
	}

	EnvScope(const EnvScope&) = delete;
	EnvScope& operator=(const EnvScope&) = delete;

private:
	std::string _name;
	bool _had;
	std::string _old;
};

} // namespace QuillonTest

#endif // QuillonTest_EnvScope_INCLUDED
