/* One broker session shared by two processes: a master logs in and publishes its session to the
 * shared-memory segment "/Quillon_<platform>"; a slave process, given only the master's channel
 * id, reads the order list through that session; the master logs out, and the slave's next
 * request fails before anything is sent: the session has ended.
 *
 * Usage, master (starts this same program again as its slave):
 *   quillon_c_shared_session PLATFORM ACCOUNT_NO
 * Usage, slave (what the master runs; also by hand while a master is logged in):
 *   quillon_c_shared_session --slave CHANNEL_ID ACCOUNT_NO [ORDER_NO]
 *
 * The master logs in as login.c does (QUILLON_APP_ID, QUILLON_APP_CODE, QUILLON_APP_SECRET_FILE;
 * the broker "SANDBOX") with the platform label PLATFORM, which the broker's version list must
 * know. It makes the segment when it does not exist (and then removes it at the end), places an
 * order, runs the slave, cancels the order, logs out and runs the slave again. Both processes
 * must see the same QUILLON_AES_KEY and the same home directory; the slave inherits both here.
 *
 * Exits: master 0 when every step went as described, 77 when the QUILLON_APP_ variables are not
 * set, 1 otherwise. Slave 0 when the list was read (and holds ORDER_NO, when given), 2 when the
 * broker refused the request, 3 when the session has ended (the master logged out), 1 otherwise.
 */
#define _POSIX_C_SOURCE 200809L

#include <errno.h>
#include <fcntl.h>
#include <spawn.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <sys/types.h>
#include <sys/wait.h>
#include <unistd.h>

#include <QuillonInterfacePY.h>

#include "equity_orders.h"
#include "secret_file.h"

extern char** environ;

enum { SLAVE_READ = 0, SLAVE_FAILED = 1, SLAVE_REFUSED = 2, SLAVE_ENDED = 3 };

/* How the kit's error text begins when the master has logged out. */
static const char session_ended[] = "no session";

/* ---- The slave ---- */

static int slave(char* channel_id, const char* account_no, const char* order_no) {
  /* A slave does not log in: it makes its context itself. Only the channel id and the daemon
   * type name the session; every other member stays zero. */
  static char daemon_type[] = "SLAVE";
  context ctx;
  listResult r;
  int outcome = SLAVE_FAILED;

  memset(&ctx, 0, sizeof ctx);
  ctx.channel_id = channel_id;
  ctx.configuration.daemon_type = daemon_type;

  printf("slave %ld: %s is %s\n", (long)getpid(), channel_id,
         IsLogin(daemon_type, channel_id).is_login ? "logged in" : "not logged in");
  r = GetInvestorEquityOrders(&ctx, account_no);
  if (r.error.message != NULL) {
    printf("slave: orders not carried out: %s\n", r.error.message);
    if (strncmp(r.error.message, session_ended, sizeof session_ended - 1) == 0) {
      outcome = SLAVE_ENDED;
    }
  } else if (!r.response.success) {
    printf("slave: orders refused (%d): %s\n", r.response.status_code, r.response.message);
    outcome = SLAVE_REFUSED;
  } else {
    const equityOrder* orders = r.data.data;
    ptrdiff_t i;
    int found = 0;
    printf("slave: %ld order(s) of %s\n", (long)r.data.len, account_no);
    for (i = 0; i < r.data.len; ++i) {
      printf("  %s %s %s %d@%.2f %s\n", orders[i].order_no, orders[i].side, orders[i].symbol,
             orders[i].vol, orders[i].price, orders[i].show_order_status);
      if (order_no != NULL && strcmp(orders[i].order_no, order_no) == 0) found = 1;
    }
    /* Only an order number that was given can be missing from the list. */
    if (order_no == NULL || found) outcome = SLAVE_READ;
    else printf("slave: order %s is not in the list\n", order_no);
  }
  free_order_list(&r);
  return outcome;
}

/* ---- The master ---- */

/* Makes the segment "/" + channel id, empty, owned by this user with mode 0600 (the kit refuses
 * any other); the kit gives it its size at the first login. 1 when this call made it, 0 when it
 * was there already, -1 on failure. */
static int make_segment(const char* name) {
  int fd = shm_open(name, O_RDWR | O_CREAT | O_EXCL, 0600);
  if (fd < 0) return errno == EEXIST ? 0 : -1;
  /* The umask may have taken bits away from the mode given. */
  if (fchmod(fd, 0600) != 0) {
    int failure = errno;
    close(fd);
    shm_unlink(name);
    errno = failure;
    return -1;
  }
  close(fd);
  return 1;
}

/* Runs this program as the slave and returns its exit status, or -1 when it did not end
 * normally. order_no may be NULL. */
static int run_slave(char* program, char* channel_id, char* account_no, char* order_no) {
  char flag[] = "--slave";
  char* args[] = {program, flag, channel_id, account_no, order_no, NULL};
  pid_t pid;
  int status;
  fflush(stdout);
  if (posix_spawnp(&pid, program, NULL, NULL, args, environ) != 0) return -1;
  while (waitpid(pid, &status, 0) < 0) {
    if (errno != EINTR) return -1;
  }
  return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

/* The placed order's number, allocated (free it); NULL when the order was not placed. */
static char* place_order(context* ctx, const char* account_no, char* pin) {
  requestInvestorEquityPlaceOrder place = investor_buy(pin);
  equityPlaceOrderResult r;
  char* order_no = NULL;
  r = PlaceInvestorEquityOrder(ctx, account_no, &place);
  if (r.error.message != NULL) {
    fprintf(stderr, "master: place not carried out: %s\n", r.error.message);
  } else if (!r.response.success) {
    fprintf(stderr, "master: place refused (%d): %s\n", r.response.status_code,
            r.response.message);
  } else {
    printf("master: placed order %s\n", r.response.data.order_no);
    order_no = r.response.data.order_no;
    r.response.data.order_no = NULL;
  }
  free(r.response.data.order_no);
  free(r.response.message);
  free(r.error.message);
  return order_no;
}

static int cancel_order(context* ctx, const char* account_no, const char* order_no, char* pin) {
  requestEquityCancelOrder cancel;
  defaultResult r;
  int ok;
  cancel.pin = pin;
  r = CancelInvestorEquityOrder(ctx, account_no, order_no, &cancel);
  ok = r.error.message == NULL && r.response.success;
  if (!ok) {
    fprintf(stderr, "master: cancel failed: %s\n",
            r.error.message != NULL ? r.error.message : r.response.message);
  }
  free(r.response.message);
  free(r.error.message);
  return ok;
}

/* Place, slave reads, cancel, log out, slave finds the session ended: 1 when each went so. */
static int share(context* ctx, char* program, char* account_no) {
  /* The trading PIN of the sandbox's investor; a real program asks its user and prints it
   * nowhere. */
  char pin[] = "000000";
  char* channel_id = ctx->channel_id;
  char* order_no = place_order(ctx, account_no, pin);
  error out;
  int ok = order_no != NULL;

  if (ok) {
    ok = run_slave(program, channel_id, account_no, order_no) == SLAVE_READ;
    ok &= cancel_order(ctx, account_no, order_no, pin);
  }
  free(order_no);

  /* Only a master session can be logged out. It clears the session in the segment. */
  out = Logout("MASTER", channel_id);
  if (out.message != NULL) {
    fprintf(stderr, "master: logout failed: %s\n", out.message);
    ok = 0;
  } else {
    printf("master: logged out\n");
  }
  free(out.message);

  /* What every slave of the session now gets: its requests fail before they are sent. */
  return ok && run_slave(program, channel_id, account_no, NULL) == SLAVE_ENDED;
}

static int master(char* program, const char* platform, char* account_no) {
  const char* app_id = getenv("QUILLON_APP_ID");
  const char* app_code = getenv("QUILLON_APP_CODE");
  const char* secret_file = getenv("QUILLON_APP_SECRET_FILE");
  /* Handed back inside the result as configuration.daemon_type: it must outlive the result. */
  static const char daemon_type[] = "MASTER";
  char segment[256];
  char* app_secret;
  contextResult login;
  int made;
  int ok = 0;

  if (app_id == NULL || app_code == NULL || secret_file == NULL) {
    fprintf(stderr, "skipped: QUILLON_APP_ID, QUILLON_APP_CODE or QUILLON_APP_SECRET_FILE unset\n");
    return 77;
  }
  /* The master's channel id is "Quillon_" + the platform label; its segment is named by it. */
  if (snprintf(segment, sizeof segment, "/Quillon_%s", platform) >= (int)sizeof segment) {
    fprintf(stderr, "platform label too long\n");
    return 1;
  }
  made = make_segment(segment);
  if (made < 0) {
    fprintf(stderr, "cannot make the segment %s: %s\n", segment, strerror(errno));
    return 1;
  }
  app_secret = read_secret(secret_file);
  if (app_secret == NULL) {
    fprintf(stderr, "cannot read the application secret file\n");
    if (made) shm_unlink(segment);
    return 1;
  }
  login = CreateContext(daemon_type, app_id, app_secret, app_code, "SANDBOX", "0.4.0", platform,
                        false, false, 0);
  free(app_secret);

  if (login.error.message != NULL) {
    fprintf(stderr, "master: login not carried out: %s\n", login.error.message);
  } else if (!login.response.success) {
    fprintf(stderr, "master: login refused (%d): %s\n", login.response.status_code,
            login.response.message);
  } else {
    printf("master: logged in, channel %s\n", login.response.data.channel_id);
    ok = share(&login.response.data, program, account_no);
  }

  free(login.error.message);
  free(login.response.message);
  free(login.response.data.channel_id);
  free(login.response.data.warning_message);
  if (made) shm_unlink(segment);
  return ok ? 0 : 1;
}

int main(int argc, char** argv) {
  if ((argc == 4 || argc == 5) && strcmp(argv[1], "--slave") == 0) {
    return slave(argv[2], argv[3], argc == 5 ? argv[4] : NULL);
  }
  if (argc == 3 && strcmp(argv[1], "--slave") != 0) return master(argv[0], argv[1], argv[2]);
  fprintf(stderr,
          "usage: %s PLATFORM ACCOUNT_NO\n"
          "       %s --slave CHANNEL_ID ACCOUNT_NO [ORDER_NO]\n",
          argv[0], argv[0]);
  return 1;
}
