#include "common/ui/timer.h"

#include <mutex>
#include <unordered_map>

#include "common/ui/window.h"

namespace lark::ui {
namespace {

// Timer ids are never reused, so a tick left in the queue by a stopped
// timer finds no entry here instead of reaching a newer timer or a freed
// object. Ids start high to stay clear of ids a window sets for itself.
std::mutex g_lock;
std::unordered_map<UINT_PTR, Timer*> g_live;
UINT_PTR g_nextId = 0x4C410000;

}  // namespace

Timer::~Timer() { Stop(); }

bool Timer::Start(HWND hwnd, UINT intervalMs, std::function<void()> onTick) {
  Stop();
  hwnd_ = hwnd;
  interval_ = intervalMs;
  onTick_ = std::move(onTick);
  return Start();
}

bool Timer::Start() {
  Stop();
  if (!hwnd_ || !IsWindow(hwnd_)) return false;
  UINT_PTR id;
  {
    std::lock_guard<std::mutex> lock(g_lock);
    id = g_nextId++;
    g_live[id] = this;
  }
  if (!SetTimer(hwnd_, id, interval_, &Timer::Tick)) {
    std::lock_guard<std::mutex> lock(g_lock);
    g_live.erase(id);
    return false;
  }
  id_ = id;
  return true;
}

void Timer::Stop() {
  if (!id_) return;
  KillTimer(hwnd_, id_);
  std::lock_guard<std::mutex> lock(g_lock);
  g_live.erase(id_);
  id_ = 0;
}

void CALLBACK Timer::Tick(HWND, UINT, UINT_PTR id, DWORD) {
  Timer* t = nullptr;
  {
    std::lock_guard<std::mutex> lock(g_lock);
    auto it = g_live.find(id);
    if (it != g_live.end()) t = it->second;
  }
  if (!t) return;
  // A copy: the callback may destroy the Timer that holds the original.
  std::function<void()> fn = t->onTick_;
  if (fn) Guarded("timer", fn);
}

}  // namespace lark::ui
