/*
 * Counts the users of libsrtp's process-wide kernel and forwards the remaining 1.x calls to their
 * 2.x counterparts. The first srtp_init starts the kernel and the last crypto_kernel_shutdown
 * stops it, both under gInitLock. Sessions must therefore be released before their owner gives its
 * count back.
 */
#include "srtp_compat.h"
#include <mutex>
#include <string.h>

int g_bSRTPEnable = 0;
unsigned char* g_pSRTPKey = NULL;

namespace {
std::mutex gInitLock;
int gInitCount = 0;
}   // namespace

namespace srtp1 {

err_status_t srtp_init() {
  std::lock_guard<std::mutex> guard(gInitLock);
  if (gInitCount == 0) {
    err_status_t status = ::srtp_init();
    if (status != err_status_ok) return status;
  }
  // Reached only when the kernel is up: a failed start leaves the count at 0, so the next caller
  // tries again.
  ++gInitCount;
  return err_status_ok;
}

err_status_t crypto_kernel_shutdown() {
  std::lock_guard<std::mutex> guard(gInitLock);
  if (gInitCount == 0) return err_status_ok;   // unmatched: nothing to undo
  if (--gInitCount > 0) return err_status_ok;
  return ::srtp_shutdown();
}

void crypto_policy_set_rtp_default(srtp_crypto_policy_t* p) {
  ::srtp_crypto_policy_set_rtp_default(p);
}

err_status_t srtp_create(srtp_t* session, srtp_policy_t const* policy) {
  return ::srtp_create(session, policy);
}

err_status_t srtp_unprotect(srtp_t ctx, void* srtp_hdr, int* len_ptr) {
  return ::srtp_unprotect(ctx, srtp_hdr, len_ptr);
}

err_status_t srtp_dealloc(srtp_t session) { return ::srtp_dealloc(session); }

int initCountForTest() {
  std::lock_guard<std::mutex> guard(gInitLock);
  return gInitCount;
}

}   // namespace srtp1

void srtpReceivePolicy(srtp_policy_t* policy, unsigned char* key) {
  memset(policy, 0, sizeof *policy);
  policy->ssrc.type = ssrc_any_inbound;
  policy->ssrc.value = 0;
  srtp1::crypto_policy_set_rtp_default(&policy->rtp);
  srtp1::crypto_policy_set_rtp_default(&policy->rtcp);
  policy->rtcp.sec_serv = sec_serv_none;
  // Only the pointer is stored, so the key buffer must stay valid until srtp_create has used the
  // policy.
  policy->key = key;
  policy->next = NULL;
}
