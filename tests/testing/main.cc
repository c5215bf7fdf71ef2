/*
 * Runs the registered tests, then releases libcurl's global state.
 */
#include <gtest/gtest.h>

#include <curl/curl.h>

int main(int argc, char** argv) {
  ::testing::InitGoogleTest(&argc, argv);
  // Kept so that cleanup can run before it is returned.
  int rc = RUN_ALL_TESTS();
  curl_global_cleanup();
  return rc;
}
