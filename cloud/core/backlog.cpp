/*
 * Turns the two backlog queues into XML text and back, and adds given-up entries to side files.
 * The writers build each Field's attributes with PutAttr and wrap them with Document. The readers
 * pass through ReadXml, check the root name, and run a per-type fill function on each child
 * through TFieldReader. A throw from the fill is caught for that entry alone, so one bad entry
 * never stops the rest. AddToSideFile takes a one-entry document from a writer and appends it only
 * to text whose head and tail match what Document writes.
 */
#include "cloud/core/backlog.h"

#include <stdexcept>

#include "cloud/core/xmlread.h"
#include "common/core/intparse.h"

namespace lark::cloud {
namespace {

// The leading blank separates this attribute from the element name or the previous attribute; the
// value is escaped for a quoted attribute.
void PutAttr(std::string& out, const char* name, std::string_view value) {
  out += ' ';
  out += name;
  out += "=\"";
  out += XmlEscapeAttr(value);
  out += '"';
}

// An empty queue gives a self-closing root, such as <CallLogs Ver="1"/> and CR LF. AddToSideFile
// relies on the non-empty form's exact head and tail.
std::string Document(const char* root, const std::string& fields) {
  std::string out = "<";
  out += root;
  out += " Ver=\"1\"";
  if (fields.empty()) return out + "/>\r\n";
  return out + ">" + fields + "</" + root + ">\r\n";
}

// Reads one attribute after another; the first failure is thrown as a
// message and ends the entry.
struct TFieldReader {
  // A reference only, so the reader must not outlive the child element it reads.
  const TXmlElement& e;

  std::string Text(const char* name) const {
    const std::string* v = e.Attr(name);
    // A missing attribute throws a message that names it; Read stores that message as the entry's
    // error.
    if (!v) throw std::runtime_error(std::string("缺少属性 ") + name);
    return *v;
  }
  int32_t Int(const char* name) const {
    std::string v = Text(name);
    auto n = ParseInt32(v);
    // The message quotes the rejected value, for the log line.
    if (!n) throw std::runtime_error("属性 " + std::string(name) + " 的值 '" + v + "' 不是有效的整数");
    return *n;
  }
  LocalTime Date(const char* name, const TTextToDate& toDate) const {
    std::string v = Text(name);
    auto t = toDate(v);
    if (!t) throw std::runtime_error("属性 " + std::string(name) + " 的值 '" + v + "' 不是有效的日期时间");
    return *t;
  }
};

template <class T, class Fill>
TBacklogRead<T> Read(std::string_view utf8, const char* rootName, Fill fill) {
  TBacklogRead<T> r;
  TXmlResult x = ReadXml(utf8);
  // Status stays at its default, Unreadable, and the error is the XML reader's.
  if (!x.ok) {
    r.error = x.error;
    return r;
  }
  if (x.doc.root.name != rootName) {
    r.status = TBacklogStatus::WrongRoot;
    r.error = "根元素是 " + x.doc.root.name + ", 不是 " + rootName;
    return r;
  }
  r.status = TBacklogStatus::Ok;
  // Children are counted and read whatever their element name.
  r.childCount = x.doc.children.size();
  r.items.reserve(x.doc.children.size());
  for (const auto& child : x.doc.children) {
    TBacklogItem<T> item;
    try {
      // Fields are assigned in the fill's order, so a throw leaves the earlier fields set and the
      // later ones at their defaults. The item is still pushed, which keeps items aligned with
      // children.
      fill(TFieldReader{child}, item.value);
    } catch (const std::exception& e) {
      item.error = e.what();
    }
    r.items.push_back(std::move(item));
  }
  return r;
}

}  // namespace

std::string WriteCallLogBacklog(const std::vector<call::TTalkInfo>& queue, const TDateToText& toText) {
  std::string fields;
  for (const auto& i : queue) {
    fields += "<Field";
    PutAttr(fields, "UserID", std::to_string(i.UserID));
    PutAttr(fields, "CallerID", i.CallerID);
    PutAttr(fields, "CompanyName", i.CompanyName);
    PutAttr(fields, "ClientName", i.ClientName);
    PutAttr(fields, "Corp", i.Corp);
    PutAttr(fields, "Province", i.Province);
    PutAttr(fields, "City", i.City);
    PutAttr(fields, "TalkType", std::to_string(i.TalkType));
    // Date text comes from the caller's conversion, which must match the toDate used when reading.
    PutAttr(fields, "tmStart", toText(i.tmStart));
    PutAttr(fields, "tmEnd", toText(i.tmEnd));
    PutAttr(fields, "guidVocID", i.guidVocID);
    PutAttr(fields, "locFile", i.locFile);
    fields += "/>";
  }
  return Document("CallLogs", fields);
}

std::string WriteVocBacklog(const std::vector<call::TVocFileInfo>& queue) {
  std::string fields;
  for (const auto& i : queue) {
    fields += "<Field";
    PutAttr(fields, "UserID", std::to_string(i.UserID));
    PutAttr(fields, "guidVocID", i.guidVocID);
    PutAttr(fields, "locFile", i.locFile);
    fields += "/>";
  }
  return Document("VocRecords", fields);
}

std::optional<std::string> AddToSideFile(std::string_view existing, std::string_view oneEntry,
                                         std::string_view reason, std::string_view failedAt) {
  // For a writer's one-entry output, open is the Field, close is its "/>" and rootEnd is the blank
  // after the root name.
  const size_t open = oneEntry.find("<Field");
  const size_t close = oneEntry.find("/>", open == std::string_view::npos ? 0 : open);
  const size_t rootEnd = oneEntry.find(' ');
  if (open == std::string_view::npos || close == std::string_view::npos || rootEnd == std::string_view::npos ||
      oneEntry.empty() || oneEntry[0] != '<')
    return std::nullopt;
  // For example, <VocRecords Ver="1"><Field .../>... gives root "VocRecords" and field "<Field
  // ..." without "/>", so the two new attributes can be added before the close.
  const std::string root(oneEntry.substr(1, rootEnd - 1));
  std::string field(oneEntry.substr(open, close - open));
  PutAttr(field, "Reason", reason);
  PutAttr(field, "FailedAt", failedAt);
  field += "/>";
  // With no side file yet, this makes a fresh document holding just this entry.
  if (existing.empty()) return Document(root.c_str(), field);
  const std::string tail = "</" + root + ">\r\n";
  const std::string head = "<" + root + " Ver=\"1\">";
  // The existing text must begin with exactly <root Ver="1"> and end with </root> and CR LF. A
  // self-closing root or a file with the other root gives nothing.
  if (existing.size() < head.size() + tail.size() || existing.substr(0, head.size()) != head ||
      existing.substr(existing.size() - tail.size()) != tail)
    return std::nullopt;
  // The tail is cut off and written back after the new Field, so entries stay in the order they
  // were given up.
  std::string out(existing.substr(0, existing.size() - tail.size()));
  out += field;
  out += tail;
  return out;
}

TBacklogRead<call::TTalkInfo> ReadCallLogBacklog(std::string_view utf8, const TTextToDate& toDate) {
  return Read<call::TTalkInfo>(utf8, "CallLogs", [&](const TFieldReader& f, call::TTalkInfo& i) {
    // If UserID fails, the entry's error is set and no other field is read.
    i.UserID = f.Int("UserID");
    i.CallerID = f.Text("CallerID");
    i.CompanyName = f.Text("CompanyName");
    i.ClientName = f.Text("ClientName");
    i.Corp = f.Text("Corp");
    i.Province = f.Text("Province");
    i.City = f.Text("City");
    i.TalkType = f.Int("TalkType");
    i.tmStart = f.Date("tmStart", toDate);
    i.tmEnd = f.Date("tmEnd", toDate);
    i.guidVocID = f.Text("guidVocID");
    i.locFile = f.Text("locFile");
  });
}

TBacklogRead<call::TVocFileInfo> ReadVocBacklog(std::string_view utf8) {
  return Read<call::TVocFileInfo>(utf8, "VocRecords", [&](const TFieldReader& f, call::TVocFileInfo& i) {
    i.UserID = f.Int("UserID");
    i.guidVocID = f.Text("guidVocID");
    i.locFile = f.Text("locFile");
  });
}

}  // namespace lark::cloud
