/*
 * Converts between LocalTime and the user's regional date-time text through the OLE variant date
 * type. Formatting goes fields to SYSTEMTIME to variant date to BSTR, and parsing runs the same
 * path backward.
 */
#include "common/win/regional_date.h"

#include <windows.h>
#include <oleauto.h>

#include <stdexcept>

#include "common/core/strformat.h"
#include "common/win/encoding.h"

namespace lark {

std::string RegionalDateText(const LocalTime& t) {
  SYSTEMTIME st{};
  // Each field is narrowed to WORD; a combination the system rejects makes SystemTimeToVariantTime
  // fail, and the function throws.
  st.wYear = WORD(t.year);
  st.wMonth = WORD(t.month);
  st.wDay = WORD(t.day);
  st.wHour = WORD(t.hour);
  st.wMinute = WORD(t.minute);
  st.wSecond = WORD(t.second);
  double date = 0;
  if (!SystemTimeToVariantTime(&st, &date))
    throw std::runtime_error(Format("无效的日期时间 %04d-%02d-%02d %02d:%02d:%02d", t.year, t.month, t.day, t.hour,
                                    t.minute, t.second));
  UniqueBstr text;
  HRESULT hr = VarBstrFromDate(date, LOCALE_USER_DEFAULT, 0, text.put());
  if (FAILED(hr)) throw std::runtime_error(Format("日期转换失败 0x%08lX", static_cast<unsigned long>(hr)));
  return text.utf8();
}

std::optional<LocalTime> ParseRegionalDate(std::string_view text) {
  // Empty text is rejected here, before any conversion is attempted.
  if (text.empty()) return std::nullopt;
  std::wstring w = Utf8ToWide(text);
  double date = 0;
  if (FAILED(VarDateFromStr(w.data(), LOCALE_USER_DEFAULT, 0, &date))) return std::nullopt;
  SYSTEMTIME st{};
  if (!VariantTimeToSystemTime(date, &st)) return std::nullopt;
  // Milliseconds are zero because the text carries none.
  return LocalTime{st.wYear, st.wMonth, st.wDay, st.wHour, st.wMinute, st.wSecond, 0};
}

}  // namespace lark
