/* Logging in from C: one stand-alone session, then every result string released.
 *
 * The application's identity comes from the environment: QUILLON_APP_ID, QUILLON_APP_CODE and
 * QUILLON_APP_SECRET_FILE (a file holding the application secret). The broker "SANDBOX" is the
 * broker's test system. Exits 77 when the variables are not set, 1 when the login fails.
 */
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#include <QuillonInterfacePY.h>

#include "secret_file.h"

int main(void) {
  const char* app_id = getenv("QUILLON_APP_ID");
  const char* app_code = getenv("QUILLON_APP_CODE");
  const char* secret_file = getenv("QUILLON_APP_SECRET_FILE");
  /* Handed back inside the result as configuration.daemon_type: it must outlive the result. */
  static const char daemon_type[] = "STAND_ALONE";
  char* app_secret;
  contextResult result;
  int ok;

  if (app_id == NULL || app_code == NULL || secret_file == NULL) {
    fprintf(stderr, "skipped: QUILLON_APP_ID, QUILLON_APP_CODE or QUILLON_APP_SECRET_FILE unset\n");
    return 77;
  }
  app_secret = read_secret(secret_file);
  if (app_secret == NULL) {
    fprintf(stderr, "cannot read the application secret file\n");
    return 1;
  }

  result = iCreateContext(daemon_type, app_id, app_secret, app_code, "SANDBOX", "0.4.0",
                          "python_x64", false, 0);
  free(app_secret);

  if (result.error.message != NULL) {
    fprintf(stderr, "login not carried out: %s\n", result.error.message);
  } else if (!result.response.success) {
    fprintf(stderr, "login refused (%d): %s\n", result.response.status_code,
            result.response.message);
  } else {
    printf("logged in: channel %s (status %d)%s%s\n", result.response.data.channel_id,
           result.response.status_code, result.response.data.is_warning ? ", " : "",
           result.response.data.is_warning ? result.response.data.warning_message : "");
  }
  ok = result.error.message == NULL && result.response.success &&
       result.response.data.configuration.daemon_type == daemon_type &&
       IsLogin(daemon_type, result.response.data.channel_id).is_login;

  /* Every string of the result is the caller's, except daemon_type (our own). free(NULL) is a
   * no-op, so this is right for every outcome. */
  free(result.error.message);
  free(result.response.message);
  free(result.response.data.channel_id);
  free(result.response.data.warning_message);
  return ok ? 0 : 1;
}
