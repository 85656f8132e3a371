#ifndef Vornex_Tindral_Core_Preferences_INCLUDED
#define Vornex_Tindral_Core_Preferences_INCLUDED

#include "Vornex/Foundation/AutoPtr.h"
#include "Vornex/Foundation/Map.h"
#include "Vornex/Foundation/RefCountedObject.h"
#include "Vornex/Foundation/Set.h"
#include "Vornex/Foundation/String.h"
#include "Vornex/Foundation/Vector.h"
#include "Vornex/Tindral/Logging/Logging.h"
#include "Vornex/Tindral/Model/Value.h"

#include <json/value.h>

namespace Vornex {
namespace Tindral {
namespace Core {

class Preferences
	/// One settings file held in memory as a tree of dictionaries, arrays
	/// and values, written back on request.
	///
	/// The file is the body of a JSON object: the styled JSON text of the
	/// tree without the root's braces and with the first 3 characters of
	/// every other line removed, so top-level members start at the
	/// beginning of their lines. Values are in the JSON form of
	/// Model::Value (numbers as reals such as 45633.0; bytes, fractions and
	/// times as objects with a "__type__" member).
	///
	/// save() replaces the file atomically (a temporary file in the same
	/// folder, flushed, then renamed over it) with mode 0600. A file that
	/// exists but cannot be read or parsed is logged and kept aside as
	/// "<name>.unreadable" (".unreadable.1" ... when that name is taken),
	/// so the next save never destroys the only copy.
	///
	/// No lock: each owner serialises its accesses.
{
	VXF_LOGGING_CATEGORY("core.preferences")

public:
	class Item: public Vornex::Foundation::RefCountedObject
		/// A node of the tree; told apart by AutoPtr::cast.
	{
	public:
		Item();
		virtual ~Item();
	};

	class ArrayItem;

	class DictionaryItem: public Item
		/// Keyed entries, ordered byte-wise; an entry may be empty (JSON
		/// null). Remove a key by erasing it from items.
	{
	public:
		typedef Vornex::Foundation::Map<Vornex::Foundation::String, Vornex::Foundation::AutoPtr<Item> > ItemMap;

		DictionaryItem();
		~DictionaryItem();

		ItemMap items;

		Vornex::Foundation::AutoPtr<const Item> get(const Vornex::Foundation::String& key) const;
			/// The entry, or empty when the key is absent.

		Vornex::Foundation::AutoPtr<Item> get(const Vornex::Foundation::String& key, const Vornex::Foundation::AutoPtr<Item>& defaultItem);
			/// The entry when the key is present (also an empty one), else defaultItem.

		Model::Value getValue(const Vornex::Foundation::String& key, const Model::Value& defaultValue) const;
			/// The value under the key (one key, not a path) when the entry
			/// is a value item; defaultValue otherwise.

		void setValue(const Vornex::Foundation::String& key, const Model::Value& value);
			/// Puts a new value item under the key, replacing any entry.

		Vornex::Foundation::Set<Vornex::Foundation::String> keySet() const;

		Vornex::Foundation::AutoPtr<Item> itemForPath(const Vornex::Foundation::String& path, const Vornex::Foundation::AutoPtr<Item>& itemToCreate);
			/// The entry at a dotted path ("a.b.c"). With a non-empty
			/// itemToCreate, missing dictionaries on the way are created and
			/// itemToCreate is put under a missing last key. Throws
			/// Poco::IllegalStateException "Preferences path has no
			/// segments." for the empty path and "Preferences structure has
			/// items of unexpected type" for a path through a non-dictionary
			/// (both only when creating); otherwise missing gives empty.

		Vornex::Foundation::AutoPtr<const Item> itemForPath(const Vornex::Foundation::String& path) const;
			/// The same without creating anything; never throws.

		Vornex::Foundation::AutoPtr<ArrayItem> arrayForPath(const Vornex::Foundation::String& path, bool create);
			/// The array at a dotted path; with create a missing one is made.
			/// Empty when the entry is missing (without create) or no array.
	};

	class ArrayItem: public Item
		/// Entries in order; an entry may be empty.
	{
	public:
		ArrayItem();
		~ArrayItem();

		Vornex::Foundation::Vector<Vornex::Foundation::AutoPtr<Item> > items;
	};

	class ValueItem: public Item
		/// A leaf holding a copy of a value.
	{
	public:
		explicit ValueItem(const Model::Value& value);
		~ValueItem();

		Model::Value value;
	};

	enum FileState
	{
		FILE_MISSING,    /// no file
		FILE_EMPTY,      /// a file without any text
		FILE_READ,       /// read and parsed (single values may have been dropped)
		FILE_UNREADABLE  /// could not be read or parsed; it has been kept aside
	};

	explicit Preferences(Vornex::Foundation::String path);
		/// Reads the file at the absolute path.

	~Preferences();

	bool reload();
		/// Reads the file again and replaces the root. False when the file
		/// is missing, unreadable or empty (the root is then empty); true
		/// otherwise, also when its text could not be parsed (the root is
		/// then empty and the file kept aside).

	bool save();
		/// Writes the whole tree. False, leaving the old file as it was,
		/// when the file could not be written completely.

	enum SaveResult
	{
		SAVED,
		FOLDER_MISSING, /// nothing written: there is no folder for the file
		SAVE_FAILED     /// the file could not be written (a full disk, say)
	};

	SaveResult trySave();
		/// As save(), telling a missing folder from a failed write.

	FileState fileState() const { return _fileState; }
		/// What the last reload() found.

	void keepEmptyFileAside();
		/// Keeps a copy of an empty file as "<path>.unreadable", for files
		/// that are never written empty; the file itself stays.

	Vornex::Foundation::AutoPtr<DictionaryItem> root() const { return _root; }
	const Vornex::Foundation::String& path() const { return _path; }

	static std::string formatText(const Json::Value& root);
		/// The file text of a JSON object.

private:
	Preferences(const Preferences&) = delete;
	Preferences& operator=(const Preferences&) = delete;

	Vornex::Foundation::AutoPtr<Item> deserialize(const Json::Value& json, bool& damaged) const;
	void keepAside(const std::string& content, bool moveFile) const;

	Vornex::Foundation::AutoPtr<DictionaryItem> _root;
	Vornex::Foundation::String _path;
	FileState _fileState;
};

} } } // namespace Vornex::Tindral::Core

#endif // Vornex_Tindral_Core_Preferences_INCLUDED
