#include "UI/MainQueue.h"

#include <glib.h>

#include <condition_variable>
#include <mutex>
#include <thread>

namespace Quillon {
namespace UI {

namespace {

std::thread::id mainThread = std::this_thread::get_id();

gboolean runWork(gpointer data)
{
	(*static_cast<std::function<void()>*>(data))();
	return G_SOURCE_REMOVE;
}

void deleteWork(gpointer data)
{
	delete static_cast<std::function<void()>*>(data);
}

} // namespace

void MainQueue::post(const std::function<void()>& work)
{
	g_idle_add_full(G_PRIORITY_DEFAULT, runWork, new std::function<void()>(work), deleteWork);
}

void MainQueue::runSync(const std::function<void()>& work)
{
	if (isMainThread())
	{
		work();
		return;
	}
	std::mutex mutex;
	std::condition_variable done;
	bool finished = false;
	post([&]
	{
		work();
		std::lock_guard<std::mutex> lock(mutex);
		finished = true;
		done.notify_all();
	});
	std::unique_lock<std::mutex> lock(mutex);
	done.wait(lock, [&] { return finished; });
}

bool MainQueue::isMainThread()
{
	return std::this_thread::get_id() == mainThread;
}

void MainQueue::markMainThread()
{
	mainThread = std::this_thread::get_id();
}

} } // namespace Quillon::UI
