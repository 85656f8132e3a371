#ifndef Vornex_Tindral_Logging_Category_INCLUDED
#define Vornex_Tindral_Logging_Category_INCLUDED

#include "Vornex/Foundation/String.h"

namespace Vornex {
namespace Tindral {
namespace Logging {

class CategoryManager;
class Message;

class Category
	/// A named place in the dotted hierarchy of log categories
	/// ("core.server" below "core"). Categories are made by the
	/// CategoryManager on first request and live as long as the process.
{
public:
	const Vornex::Foundation::String& name() const { return _name; }
		/// The name as first requested; shown in log lines.

	const Vornex::Foundation::String& lowerCaseName() const { return _lowerCaseName; }
		/// The ASCII lower-cased name: the registry key.

	const Category* parent() const { return _parent; }
		/// The category of the name up to its last dot; null at the top.

	CategoryManager& manager() const { return _manager; }

	void log(const Message& message) const;
		/// Hands the message to every sink of the manager, in registration
		/// order, on the calling thread.

	bool wants(int priority) const;
		/// Whether any sink of the manager wants messages of this category
		/// at the priority (a Message::Priority).

private:
	Category(const Vornex::Foundation::String& name, const Vornex::Foundation::String& lowerCaseName,
		const Category* parent, CategoryManager& manager);
	~Category();
	Category(const Category&) = delete;
	Category& operator=(const Category&) = delete;

	Vornex::Foundation::String _name;
	Vornex::Foundation::String _lowerCaseName;
	const Category* _parent;
	CategoryManager& _manager;

	friend class CategoryManager;
};

} } } // namespace Vornex::Tindral::Logging

#endif // Vornex_Tindral_Logging_Category_INCLUDED
