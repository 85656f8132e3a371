#ifndef Vornex_Tindral_Model_ItemLoader_INCLUDED
#define Vornex_Tindral_Model_ItemLoader_INCLUDED

#include "Vornex/Foundation/AutoPtr.h"
#include "Vornex/Foundation/List.h"
#include "Vornex/Foundation/Map.h"
#include "Vornex/Foundation/String.h"
#include "Vornex/Tindral/Logging/Logging.h"
#include "Vornex/Tindral/Model/Item.h"
#include "Vornex/Tindral/Model/ItemId.h"
#include "Vornex/Tindral/Model/Value.h"
#include "Vornex/Tindral/Network/JsonHandler.h"

namespace Vornex {
namespace Tindral {
namespace Network {
class JsonRequestHandlerFactory;
}
namespace Model {

extern const char* const LIST_TOP_LEVEL_ITEMS;
	/// "listTopLevelItems"
extern const char* const LOAD_ITEMS;
	/// "loadItems"
extern const char* const CANCEL_ITEM_LOAD;
	/// "cancelItemLoad"

class ItemLoader
	/// A source of library items: it recognises the item ids it owns, loads
	/// an item with its children, checks a user's right to an item, lists
	/// its entries for the library root and resolves an id to a file.
	///
	/// Loaders are registered once at start-up and stay registered and alive
	/// until the process ends. Everything that needs an item's file asks the
	/// registry through pathForId(). Loaders are called from many threads at
	/// once.
{
	VXF_LOGGING_CATEGORY("core.itemLoader")

public:
	typedef int DetailsLoadPolicy;
		/// How much media information a load gathers; the loader gives the
		/// values their meaning.

	static const Vornex::Foundation::String PROP_LOAD_CHILDREN;
		/// "LoadChildren"
	static const Vornex::Foundation::String PROP_ITEM_DETAILS_LOAD_POLICY;
		/// "ItemDetailsLoadPolicy"
	static const Vornex::Foundation::String PROP_CHILDREN_DETAILS_LOAD_POLICY;
		/// "ChildrenDetailsLoadPolicy"
	static const Vornex::Foundation::String PROP_MAX_IMAGE_WIDTH;
		/// "MaxImageWidth"
	static const Vornex::Foundation::String PROP_IMAGE_COMPRESSION_QUALITY;
		/// "ImageCompressionQuality"
	static const Vornex::Foundation::String PROP_LOAD_RESULT_ERROR_MESSAGE;
		/// "LoadResultErrorMessage": a key of a load result's properties
		/// that marks a failed load and holds its message.

	typedef Vornex::Foundation::Map<Vornex::Foundation::String, Value> ValueMap;
	typedef Vornex::Foundation::List<Item::Ptr> ItemList;

	class LoadSettings
		/// A client's load options and identity.
	{
	public:
		LoadSettings();
			/// No options, no user, version 0, access not granted.

		bool hasFlag(const Vornex::Foundation::String& key) const;
			/// True when the option is present, a boolean and true.

		ValueMap options;
		Vornex::Foundation::String userId;
			/// The account id that authentication found for the client.
		double clientVersion;
		bool accessGranted;
			/// When true, the loader skips its access check.
	};

	class LoadResult
		/// The answer of load().
	{
	public:
		LoadResult();

		Item::Ptr item;
			/// The loaded item, or null.
		ItemList children;
			/// Its children, in the loader's order.
		ValueMap properties;
			/// Facts about the load; PROP_LOAD_RESULT_ERROR_MESSAGE marks a failure.
	};

	class JsonHandler: public Network::JsonHandler
		/// The library methods "listTopLevelItems", "loadItems" and
		/// "cancelItemLoad". The envelope calls every method; each checks
		/// the caller's authentication itself.
	{
	public:
		JsonHandler();

		static void registerHandlers(Network::JsonRequestHandlerFactory& factory);
			/// Registers one handler under the three method names.

		Json::Value handleMethod(const Vornex::Foundation::String& method, const Json::Value& params,
			Vornex::Foundation::String& error, const RequestContext& context) override;

		bool needsAuthentication() override;
			/// False.
		bool localhostOnly() override;
			/// False.

	protected:
		~JsonHandler() override;

	private:
		Json::Value listTopLevelItems(const RequestContext& context);
		Json::Value loadItems(const Json::Value& params, Vornex::Foundation::String& error,
			const RequestContext& context);
		Json::Value cancelItemLoad(const Json::Value& params, const RequestContext& context);
	};

	virtual bool canHandle(const ItemId& itemId) = 0;
		/// True when this loader resolves the id.

	virtual LoadResult load(const ItemId& itemId, const LoadSettings& settings) = 0;
		/// The item with its children, or a result whose properties hold
		/// PROP_LOAD_RESULT_ERROR_MESSAGE.

	virtual bool checkAccess(const ItemId& itemId, const Vornex::Foundation::String& userId) = 0;
		/// True when the user may access the item.

	virtual ItemList topLevelItems(const LoadSettings& settings) = 0;
		/// The entries shown at the library root.

	virtual Vornex::Foundation::String getItemPath(const ItemId& itemId) = 0;
		/// The absolute file path of the item, or empty text.

	virtual void cancelLoad(const ItemId& itemId) = 0;
		/// Stops work that loading the item started and that has not begun.

	virtual ~ItemLoader();

	static void registerLoader(ItemLoader* loader);
		/// Appends the loader to the registry; it must stay alive until the
		/// process ends.

	static Vornex::Foundation::List<ItemLoader*> loaders();
		/// A copy of the registry, in registration order.

	static ItemLoader* loaderForId(const ItemId& itemId);
		/// The first registered loader that handles the id, or null.

	static ItemList allTopLevelItems(const LoadSettings& settings);
		/// Every loader's top-level items, loaders in registration order.

	static Vornex::Foundation::String pathForId(const ItemId& itemId);
		/// The item's file path from its loader, or empty text when no
		/// loader handles the id.

protected:
	ItemLoader();

private:
	ItemLoader(const ItemLoader&) = delete;
	ItemLoader& operator=(const ItemLoader&) = delete;
};

} } } // namespace Vornex::Tindral::Model

#endif // Vornex_Tindral_Model_ItemLoader_INCLUDED
