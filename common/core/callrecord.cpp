/*
 * Maps a call type number to its display name; any number outside the four known types gets a
 * formatted name carrying the number itself.
 */
#include "common/core/callrecord.h"

#include "common/core/strformat.h"

namespace lark::call {

std::string CallTypeName(int32_t type) {
  switch (type) {
    case ctIdle: return "空闲";
    case ctIncoming: return "接听";
    case ctOutgoing: return "呼出";
    case ctMissed: return "未接来电";
    default: return Format("未定义的类型:%d", type);
  }
}

}  // namespace lark::call
