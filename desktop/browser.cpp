/*
 * Hosts the system WebBrowser control as a child of a given window through TOleHost, and turns
 * three of its DWebBrowserEvents2 notifications into the public callbacks. Navigate, Stop and Fit
 * each check web_ first, so they only act after a successful Create. Destroy stops the browser,
 * detaches the host and drops the interface, and it runs again from the destructor.
 */
#include "desktop/browser.h"

#include <exdisp.h>
#include <exdispid.h>

#include "common/win/encoding.h"

namespace lark::desktop {

TWebBrowser::~TWebBrowser() { Destroy(); }

HRESULT TWebBrowser::Create(HWND parent) {
  // A second Create on a live control is refused; call Destroy first to create again.
  if (web_) return E_UNEXPECTED;
  HRESULT hr = CoCreateInstance(CLSID_WebBrowser, nullptr, CLSCTX_INPROC_SERVER, IID_IWebBrowser2,
                                reinterpret_cast<void**>(web_.Put()));
  if (FAILED(hr)) {
    // Clears whatever the failed call left, so the object reads as not created.
    web_ = nullptr;
    return hr;
  }
  parent_ = parent;
  RECT r{};
  GetClientRect(parent, &r);
  hr = host_.Attach(web_.Get(), parent, r, DIID_DWebBrowserEvents2,
                    [this](DISPID id, DISPPARAMS* p) { return OnEvent(id, p); });
  if (FAILED(hr)) {
    // Releases the created browser, so a failed attach leaves no live control behind.
    Destroy();
    return hr;
  }
  // Script errors of a business page are the page's business, not a
  // dialog in front of an agent on a call.
  web_->put_Silent(VARIANT_TRUE);
  web_->put_RegisterAsDropTarget(VARIANT_FALSE);
  return S_OK;
}

void TWebBrowser::Destroy() {
  if (web_) web_->Stop();
  host_.Detach();
  web_.Reset();
}

HRESULT TWebBrowser::Navigate(const std::string& address) {
  if (!web_) return E_UNEXPECTED;
  // Only the URL is given; the other Navigate2 arguments are VT_EMPTY variants, which leave flags,
  // target, post data and headers at their defaults.
  VARIANT url, empty;
  VariantInit(&url);
  VariantInit(&empty);
  V_VT(&url) = VT_BSTR;
  V_BSTR(&url) = SysAllocString(Utf8ToWide(address).c_str());
  if (!V_BSTR(&url)) return E_OUTOFMEMORY;
  const HRESULT hr = web_->Navigate2(&url, &empty, &empty, &empty, &empty);
  // Frees the BSTR; the empty variants own nothing.
  VariantClear(&url);
  return hr;
}

void TWebBrowser::Stop() {
  if (web_) web_->Stop();
}

void TWebBrowser::Fit() {
  // Without a parent recorded by a successful Create there is nothing to measure.
  if (!web_ || !parent_) return;
  RECT r{};
  GetClientRect(parent_, &r);
  host_.SetBounds(r);
}

HRESULT TWebBrowser::OnEvent(DISPID id, DISPPARAMS* p) {
  if (!p) return S_OK;
  // Dispatch arguments arrive last first.
  std::string address;
  switch (id) {
    case DISPID_BEFORENAVIGATE2:  // pDisp, URL, Flags, TargetFrameName, PostData, Headers, Cancel
      // Of the seven reversed arguments, index 5 is URL; the count check keeps the index inside
      // rgvarg.
      if (p->cArgs == 7 && VariantArgString(p->rgvarg[5], address) && onBeforeNavigate) onBeforeNavigate(address);
      break;
    case DISPID_NAVIGATEERROR: {  // pDisp, URL, Frame, StatusCode, Cancel
      long status = 0;
      if (p->cArgs == 5 && VariantArgString(p->rgvarg[3], address)) {
        const VARIANT& code = p->rgvarg[1];
        // The status code may come as a reference to a variant; it is followed once before the
        // long is read.
        const VARIANT* c = V_VT(&code) == (VT_BYREF | VT_VARIANT) ? V_VARIANTREF(&code) : &code;
        VariantArgLong(*c, status);
        if (onNavigateError) onNavigateError(address, status);
      }
      break;
    }
    case DISPID_DOCUMENTCOMPLETE:  // pDisp, URL
      if (p->cArgs == 2 && VariantArgString(p->rgvarg[0], address) && onDocumentComplete) onDocumentComplete(address);
      break;
  }
  return S_OK;
}

}  // namespace lark::desktop
