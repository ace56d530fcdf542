#include "curlload/curlload.h"

#include <curl/curl.h>
#include <gtest/gtest.h>

#include <string>

#include "temp_env.h"

namespace {

size_t collect(char* data, size_t size, size_t n, void* user) {
  static_cast<std::string*>(user)->append(data, size * n);
  return size * n;
}

// Every kind of option value (long, pointer, function, curl_off_t) and an
// information item reach libcurl intact: a file read through the loaded
// library comes back whole, limited by a byte range.
TEST(CurlLoad, ForwardsCallsToTheLoadedLibrary) {
  ASSERT_TRUE(curlload::available());
  ASSERT_EQ(curl_global_init(CURL_GLOBAL_DEFAULT), CURLE_OK);
  velmora_test::TempEnv env;
  std::string path = velmora_test::write_file(env.path("page.txt"), "hello from a file\n");
  CURL* c = curl_easy_init();
  ASSERT_NE(c, nullptr);
  std::string got;
  std::string url = "file://" + path;
  EXPECT_EQ(curl_easy_setopt(c, CURLOPT_URL, url.c_str()), CURLE_OK);
  EXPECT_EQ(curl_easy_setopt(c, CURLOPT_WRITEFUNCTION, collect), CURLE_OK);
  EXPECT_EQ(curl_easy_setopt(c, CURLOPT_WRITEDATA, &got), CURLE_OK);
  EXPECT_EQ(curl_easy_setopt(c, CURLOPT_NOSIGNAL, 1L), CURLE_OK);
  EXPECT_EQ(curl_easy_setopt(c, CURLOPT_RESUME_FROM_LARGE, static_cast<curl_off_t>(6)), CURLE_OK);
  curl_slist* headers = curl_slist_append(nullptr, "X-Test: 1");
  ASSERT_NE(headers, nullptr);
  EXPECT_EQ(curl_easy_setopt(c, CURLOPT_HTTPHEADER, headers), CURLE_OK);
  ASSERT_EQ(curl_easy_perform(c), CURLE_OK);
  EXPECT_EQ(got, "from a file\n");
  curl_off_t size = -1;
  EXPECT_EQ(curl_easy_getinfo(c, CURLINFO_SIZE_DOWNLOAD_T, &size), CURLE_OK);
  EXPECT_EQ(size, 12);
  // A bad option number is refused by libcurl itself.
  EXPECT_NE(curl_easy_setopt(c, static_cast<CURLoption>(9999), 0L), CURLE_OK);
  curl_slist_free_all(headers);
  curl_easy_cleanup(c);
  EXPECT_STREQ(curl_easy_strerror(CURLE_OK), "No error");
}

}  // namespace
