#pragma once
// The libsrtp 1.x calls the stream client uses, on top of libsrtp 2.x.
// Initialisation and shutdown are counted per process: the kernel is shut
// down only when the last user has called crypto_kernel_shutdown, so one
// session ending does not break the sources of another in the same process.
#include <srtp2/srtp.h>

// 1.x result names.
typedef srtp_err_status_t err_status_t;
#define err_status_ok srtp_err_status_ok

namespace srtp1 {

err_status_t srtp_init();                // counted
err_status_t crypto_kernel_shutdown();   // counted; the last one shuts down
void crypto_policy_set_rtp_default(srtp_crypto_policy_t* p);
err_status_t srtp_create(srtp_t* session, srtp_policy_t const* policy);
err_status_t srtp_unprotect(srtp_t ctx, void* srtp_hdr, int* len_ptr);
err_status_t srtp_dealloc(srtp_t session);

int initCountForTest();

}   // namespace srtp1

// Process-wide SRTP settings, written by the live session at its start before
// it creates any source: nonzero when received RTP is protected, and the
// 30-byte master key (16 key bytes, then 14 salt bytes).
extern int g_bSRTPEnable;
extern unsigned char* g_pSRTPKey;

// The policy every receiving source uses: any inbound SSRC, AES-128 counter
// mode with HMAC-SHA1 (80-bit tag) for RTP; RTCP without security services.
void srtpReceivePolicy(srtp_policy_t* policy, unsigned char* key);
