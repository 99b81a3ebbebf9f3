// Owners of libcurl's handles: move-only, freed by libcurl's own cleanup functions.
#pragma once

#include <curl/curl.h>

#include <memory>

namespace fetch {

struct EasyCleanup {
  void operator()(CURL* handle) const { curl_easy_cleanup(handle); }
};
using EasyHandle = std::unique_ptr<CURL, EasyCleanup>;

struct HeaderListCleanup {
  void operator()(curl_slist* list) const { curl_slist_free_all(list); }
};
using HeaderList = std::unique_ptr<curl_slist, HeaderListCleanup>;

}  // namespace fetch
