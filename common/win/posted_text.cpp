#include "common/win/posted_text.h"

#include <cstring>
#include <mutex>
#include <unordered_set>

namespace lark {

namespace {

struct Registry {
  // Recursive: while RetireTextWindow drains, PeekMessage may run a message
  // sent from another thread on this one, and its handler may post text.
  std::recursive_mutex lock;
  std::unordered_set<HWND> live;
  std::unordered_set<const char*> blocks;  // posted, not yet taken
};

// Never destroyed: a worker thread still in its request when the program
// ends posts (and is refused) after the static destructors have run.
Registry& Reg() {
  static Registry* r = new Registry;
  return *r;
}

}  // namespace

bool PostText(HWND window, UINT msg, WPARAM wParam, std::string_view text) noexcept {
  try {
    std::unique_ptr<char[]> block(new char[text.size() + 1]());
    if (!text.empty()) std::memcpy(block.get(), text.data(), text.size());
    Registry& r = Reg();
    std::lock_guard<std::recursive_mutex> guard(r.lock);
    if (!window || !r.live.count(window)) return false;
    r.blocks.insert(block.get());  // before posting: the receiver may run at once
    if (!PostMessageW(window, msg, wParam, reinterpret_cast<LPARAM>(block.get()))) {
      r.blocks.erase(block.get());
      return false;
    }
    block.release();
    return true;
  } catch (...) {
    return false;
  }
}

std::unique_ptr<char[]> TakePostedText(LPARAM lParam) noexcept {
  char* p = reinterpret_cast<char*>(lParam);
  if (p) {
    Registry& r = Reg();
    std::lock_guard<std::recursive_mutex> guard(r.lock);
    r.blocks.erase(p);
  }
  return std::unique_ptr<char[]>(p);
}

void RegisterTextWindow(HWND window) {
  Registry& r = Reg();
  std::lock_guard<std::recursive_mutex> guard(r.lock);
  r.live.insert(window);
}

void RetireTextWindow(HWND window, UINT firstMsg, UINT lastMsg) noexcept {
  Registry& r = Reg();
  std::lock_guard<std::recursive_mutex> guard(r.lock);
  r.live.erase(window);
  // Only blocks we handed out are freed: any other message that shares the
  // range is simply dropped with the dying window.
  MSG m;
  while (PeekMessageW(&m, window, firstMsg, lastMsg, PM_REMOVE | PM_NOYIELD)) {
    char* p = reinterpret_cast<char*>(m.lParam);
    if (p && r.blocks.erase(p)) delete[] p;
  }
}

size_t PostedTextInFlight() noexcept {
  Registry& r = Reg();
  std::lock_guard<std::recursive_mutex> guard(r.lock);
  return r.blocks.size();
}

}  // namespace lark
