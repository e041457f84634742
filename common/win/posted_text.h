// Text handed from a worker thread to a window by PostMessage, freed on
// every path.
//
// Ownership contract
// - PostText copies the text into a zero-terminated heap block (new char[],
//   length + 1 bytes, zero-filled) and posts `msg` with the block's address
//   as LParam. From a successful post on, the block belongs to the message:
//   the receiving handler MUST call TakePostedText(lParam) (and so free it,
//   even if it ignores the text, e.g. for a stale counter in WParam).
// - PostText refuses (returns false, frees the block, posts nothing) when
//   the window is not registered, has been retired, or PostMessage fails
//   (dead window, full queue). It never throws.
// - RegisterTextWindow(hwnd): call on the window's thread once the window
//   exists, before any worker may post to it.
// - RetireTextWindow(hwnd, first, last): call on the window's thread while
//   the window still exists (WM_DESTROY, or before DestroyWindow). Under the
//   same process-wide lock that PostText takes, it removes the window from
//   the live set and takes every queued message in [first, last] for it off
//   the queue, freeing its block. After it returns no worker can post to
//   that window again, so no block is left in a queue that nobody reads.
//   Other messages in that range are dropped with the dying window; only
//   blocks this module handed out are freed.
#pragma once
#include <windows.h>

#include <cstddef>
#include <memory>
#include <string_view>

namespace lark {

bool PostText(HWND window, UINT msg, WPARAM wParam, std::string_view textUtf8) noexcept;
std::unique_ptr<char[]> TakePostedText(LPARAM lParam) noexcept;

void RegisterTextWindow(HWND window);
void RetireTextWindow(HWND window, UINT firstMsg, UINT lastMsg) noexcept;

// Blocks posted and not yet taken or drained, process-wide (for tests).
size_t PostedTextInFlight() noexcept;

}  // namespace lark
