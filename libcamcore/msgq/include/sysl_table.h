/* The system layer's plain rows: each function is one exchange on one queue
 * family with a fixed command id and record size.
 *
 * X(function, form, family, kind, id, size, then)
 *   form  SR  (int session, void *record): the session is accepted, not used
 *         R   (void *record)
 *         V   (void)
 *   kind  SET_ECHO  record sent (size bytes), reply replaces it (capacity size)
 *         SET       record sent, the reply must carry no data
 *         GET       nothing sent, reply fills the record (capacity size)
 *         QUERY     as SET_ECHO: the record selects what to read
 *         COMMAND   nothing sent, the reply must carry no data
 *         POST      record posted (size bytes, 0: none); 5 or 0
 *         RAW_POST  as POST, returning the post's own 0 or 1
 *   then  NONE, or REBOOT: after the exchange, a daemon result of 0 posts the
 *         reboot command and anything else sends process-control command 3.
 * Sends return 5 (RC_MSGQ_ERROR) when the exchange failed, else the daemon's
 * result.  The functions with special behaviour are written by hand in
 * sysl_special.cpp and declared in sysl.h.
 */
#ifndef SYSL_TABLE_H
#define SYSL_TABLE_H

/* Expands the caller's macro X once per row, so one list keeps every function's form, command id
   and record size together; sysl.h passes SYSL_DECLARE to turn the rows into prototypes. Notes
   between rows must be block comments, because the backslashes join the list into one line and a
   // would swallow the rows after it. A size may not exceed MSGQ_DATA_MAX, or msgq_exchange
   refuses the request unsent, and the caller's record must be at least that long: as a reply
   capacity of 8, the exchange first zeroes 8 bytes, so a 4-byte reply leaves the last 4 zero,
   while a 12-byte reply fails with the record already cleared. */
#define SYSL_ROWS(X)                                                       \
    /* administration */                                                   \
    X(sysl_upgradeFirmware, SR, admin, SET_ECHO, 0x5004, 68, REBOOT)       \
    X(sysl_addUser, SR, admin, SET_ECHO, 0x5008, 68, NONE)                 \
    X(sysl_deleteUser, SR, admin, SET_ECHO, 0x5009, 68, NONE)              \
    X(sysl_updateUser, SR, admin, SET_ECHO, 0x500A, 68, NONE)              \
    X(sysl_getUsers, SR, admin, GET, 0x500B, 684, NONE)                    \
    X(sysl_setHTTP, SR, admin, POST, 0x500C, 8, NONE)                      \
    X(sysl_getHTTP, SR, admin, GET, 0x500D, 8, NONE)                       \
    X(sysl_setHTTPS, SR, admin, POST, 0x500E, 8, NONE)                     \
    X(sysl_getHTTPS, SR, admin, GET, 0x500F, 8, NONE)                      \
    X(sysl_setComplexitySetting, SR, admin, SET_ECHO, 0x5010, 12, NONE)    \
    X(sysl_getComplexitySetting, SR, admin, GET, 0x5011, 12, NONE)         \
    X(sysl_getDiscoveryProxy, SR, admin, GET, 0x5017, 744, NONE)           \
    X(sysl_setDiscoveryProxy, SR, admin, SET_ECHO, 0x5018, 744, NONE)      \
    X(sysl_resetToDefault, SR, admin, SET, 0x5007, 20, REBOOT)             \
    X(sysl_resetToVGA, SR, admin, SET, 0x5019, 64, REBOOT)                 \
    /* process control */                                                  \
    X(sysl_Reboot, SR, rc, COMMAND, 1, 0, NONE)                            \
    X(sysl_Shutdown_Process, SR, rc, COMMAND, 2, 0, NONE)                  \
    X(sysl_Nvram_Commit, V, rc, RAW_POST, 4, 0, NONE)                      \
    /* system */                                                           \
    X(sysl_getDeviceInfo, SR, sys, GET, 0x1001, 956, NONE)                 \
    X(sysl_setTimeSetting, SR, sys, SET, 0x1003, 236, NONE)                \
    X(sysl_getTimeSetting, SR, sys, GET, 0x1004, 236, NONE)                \
    X(sysl_setSyslogSetting, SR, sys, SET, 0x1005, 148, NONE)              \
    X(sysl_getSyslogSetting, SR, sys, GET, 0x1006, 148, NONE)              \
    X(sysl_setwhiteLED, R, sys, SET, 0x100D, 8, NONE)                      \
    X(sysl_getwhiteLED, R, sys, GET, 0x100E, 8, NONE)                      \
    X(sysl_setOperationSetting, R, sys, SET, 0x100F, 68, NONE)             \
    X(sysl_getOperationSetting, R, sys, GET, 0x1010, 68, NONE)             \
    /* messenger bot */                                                    \
    X(sysl_setMsnbot, SR, stream, SET, 0x3201, 1204, NONE)                 \
    X(sysl_getMsnbot, SR, stream, QUERY, 0x3202, 1204, NONE)               \
    /* camera image */                                                     \
    X(sysl_setWhiteBalance, SR, cam, SET_ECHO, 0x8001, 4, NONE)            \
    X(sysl_getWhiteBalance, SR, cam, GET, 0x8002, 4, NONE)                 \
    X(sysl_setBrightness, SR, cam, SET_ECHO, 0x8003, 4, NONE)              \
    X(sysl_getBrightness, SR, cam, GET, 0x8004, 4, NONE)                   \
    X(sysl_setColorSaturation, SR, cam, SET_ECHO, 0x8005, 4, NONE)         \
    X(sysl_getColorSaturation, SR, cam, GET, 0x8006, 4, NONE)              \
    X(sysl_setMirrorFlip, SR, cam, SET_ECHO, 0x8007, 8, NONE)              \
    X(sysl_getMirrorFlip, SR, cam, GET, 0x8008, 8, NONE)                   \
    X(sysl_setSharpness, SR, cam, SET_ECHO, 0x8009, 4, NONE)               \
    X(sysl_getSharpness, SR, cam, GET, 0x800A, 4, NONE)                    \
    X(sysl_setContrast, SR, cam, SET_ECHO, 0x800B, 4, NONE)                \
    X(sysl_getContrast, SR, cam, GET, 0x800C, 4, NONE)                     \
    X(sysl_setFrequency, SR, cam, SET_ECHO, 0x800D, 4, NONE)               \
    X(sysl_getFrequency, SR, cam, GET, 0x800E, 4, NONE)                    \
    X(sysl_setEffect, SR, cam, SET_ECHO, 0x800F, 32, NONE)                 \
    X(sysl_getEffect, SR, cam, GET, 0x8010, 32, NONE)                      \
    X(sysl_setEnvMode, SR, cam, SET_ECHO, 0x8011, 4, NONE)                 \
    X(sysl_getEnvMode, SR, cam, GET, 0x8012, 4, NONE)                      \
    X(sysl_setIRCutFilter, SR, cam, SET_ECHO, 0x8013, 24, NONE)            \
    X(sysl_getIRCutFilter, SR, cam, GET, 0x8014, 24, NONE)                 \
    X(sysl_setVideoOverlay, SR, cam, SET_ECHO, 0x8015, 112, NONE)          \
    X(sysl_getVideoOverlay, SR, cam, GET, 0x8016, 112, NONE)               \
    X(sysl_getIRLED, SR, cam, GET, 0x8018, 24, NONE)                       \
    X(sysl_setAutoIris, SR, cam, SET_ECHO, 0x8019, 8, NONE)                \
    X(sysl_getAutoIris, SR, cam, GET, 0x801A, 8, NONE)                     \
    X(sysl_setExp, SR, cam, SET_ECHO, 0x801B, 24, NONE)                    \
    X(sysl_getExp, SR, cam, GET, 0x801C, 24, NONE)                         \
    X(sysl_setShutterSpeed, R, cam, SET_ECHO, 0x801D, 8, NONE)             \
    X(sysl_getShutterSpeed, R, cam, GET, 0x801E, 8, NONE)                  \
    X(sysl_setGain, R, cam, SET_ECHO, 0x801F, 8, NONE)                     \
    X(sysl_getGain, R, cam, GET, 0x8020, 8, NONE)                          \
    X(sysl_setlightSensor, R, cam, SET_ECHO, 0x8023, 8, NONE)              \
    X(sysl_getlightSensor, R, cam, GET, 0x8024, 8, NONE)                   \
    X(sysl_setDeNoiseSetting, R, cam, SET_ECHO, 0x8028, 4, NONE)           \
    X(sysl_getDeNoiseSetting, R, cam, GET, 0x8029, 4, NONE)                \
    X(sysl_setMeteringModeSetting, R, cam, SET_ECHO, 0x802B, 4, NONE)      \
    X(sysl_getMeteringModeSetting, R, cam, GET, 0x802C, 4, NONE)           \
    /* audio */                                                            \
    X(sysl_setAudioDevice, SR, IO, SET, 0x9101, 20, NONE)                  \
    X(sysl_getAudioDevice, SR, IO, GET, 0x9102, 20, NONE)                  \
    X(sysl_setAudioMuteState, SR, IO, SET, 0x9103, 20, NONE)               \
    X(sysl_getAudioMuteState, SR, IO, GET, 0x9104, 20, NONE)               \
    X(sysl_setAudioVolume, SR, IO, SET, 0x9105, 20, NONE)                  \
    X(sysl_getAudioVolume, SR, IO, GET, 0x9106, 20, NONE)                  \
    X(sysl_start_audio_playback, R, IO, SET, 0x9107, 88, NONE)             \
    X(sysl_stop_audio_playback, R, IO, SET, 0x9108, 88, NONE)              \
    X(sysl_start_audio_record, R, IO, SET, 0x9109, 88, NONE)               \
    X(sysl_stop_audio_record, R, IO, SET, 0x910A, 88, NONE)                \
    X(sysl_get_audio_playback_status, R, IO, GET, 0x910B, 88, NONE)        \
    X(sysl_get_audio_record_status, R, IO, GET, 0x910C, 88, NONE)          \
    X(sysl_set_audio_trigger, R, IO, SET, 0x910D, 64, NONE)                \
    X(sysl_get_audio_trigger, R, IO, GET, 0x910E, 64, NONE)                \
    X(sysl_set_AudioDetection, R, IO, SET, 0x910F, 8, NONE)                \
    X(sysl_get_AudioDetection, R, IO, GET, 0x9110, 8, NONE)                \
    /* digital I/O, PIR, white LED */                                      \
    X(sysl_setGPIOSetting, SR, IO, SET, 0x9001, 96, NONE)                  \
    X(sysl_getGPIOSetting, SR, IO, QUERY, 0x9002, 96, NONE)                \
    X(sysl_getGPIOStatus, SR, IO, QUERY, 0x9003, 96, NONE)                 \
    X(sysl_setPirsensorSetting, R, IO, SET_ECHO, 0x9004, 8, NONE)          \
    X(sysl_getPirsensorSetting, R, IO, GET, 0x9005, 8, NONE)               \
    X(sysl_setWhiteLEDSetting, R, IO, SET_ECHO, 0x9006, 32, NONE)          \
    X(sysl_addWhiteLEDSetting, R, IO, SET_ECHO, 0x9007, 32, NONE)          \
    X(sysl_updateWhiteLEDSetting, R, IO, SET_ECHO, 0x9008, 32, NONE)       \
    X(sysl_deleteWhiteLEDSetting, R, IO, SET_ECHO, 0x9009, 32, NONE)       \
    X(sysl_getWhiteLEDSetting, R, IO, QUERY, 0x900A, 32, NONE)             \
    X(sysl_getsWhiteLEDSetting, R, IO, GET, 0x900B, 100, NONE)             \
    X(sysl_setWhiteLedCTL, R, IO, SET_ECHO, 0x900C, 8, NONE)               \
    X(sysl_getWhiteLedCTL, R, IO, GET, 0x900D, 8, NONE)                    \
    X(sysl_setLiveViewWLEDSetting, R, IO, SET_ECHO, 0x900E, 16, NONE)      \
    X(sysl_getLiveViewWLEDSetting, R, IO, GET, 0x900F, 16, NONE)           \
    X(sysl_setDOStatus, R, IO, SET, 0x9012, 36, NONE)                      \
    /* network */                                                          \
    X(sysl_getBasicNetwork, SR, net, GET, 0x2002, 704, NONE)               \
    X(sysl_setUPnP, SR, net, SET_ECHO, 0x2005, 132, NONE)                  \
    X(sysl_setEthernetSetting, SR, net, SET_ECHO, 0x2007, 4, NONE)         \
    X(sysl_getEthernetSetting, SR, net, GET, 0x2008, 4, NONE)              \
    X(sysl_getUPnP, SR, net, GET, 0x200C, 132, NONE)                       \
    X(sysl_setDDNS, SR, net, SET_ECHO, 0x200E, 1176, NONE)                 \
    X(sysl_getDDNS, SR, net, GET, 0x200F, 1176, NONE)                      \
    X(sysl_setWIFI, SR, net, RAW_POST, 0x2010, 1080, NONE)                 \
    X(sysl_getWIFI, SR, net, GET, 0x2011, 1080, NONE)                      \
    X(sysl_setIPFilter, SR, net, SET_ECHO, 0x2015, 1168, NONE)             \
    X(sysl_getIPFilter, SR, net, GET, 0x2016, 1168, NONE)                  \
    X(sysl_setDiscovery, SR, net, SET_ECHO, 0x2019, 388, NONE)             \
    X(sysl_getDiscovery, SR, net, GET, 0x201A, 388, NONE)                  \
    X(sysl_setWPSBtn, SR, net, SET_ECHO, 0x201C, 1080, NONE)               \
    X(sysl_setIEEE_802_1X, SR, net, SET_ECHO, 0x201E, 192, NONE)           \
    X(sysl_getIEEE_802_1X, SR, net, GET, 0x201F, 192, NONE)                \
    X(sysl_get3GRSSIStatus, SR, net, GET, 0x2021, 704, NONE)               \
    X(sysl_getBr0BasicNetwork, SR, net, GET, 0x2023, 704, NONE)            \
    X(sysl_setQos, SR, net, SET_ECHO, 0x2025, 16, NONE)                    \
    X(sysl_getQos, SR, net, GET, 0x2026, 16, NONE)                         \
    /* stream */                                                           \
    X(sysl_getChannels, SR, stream, GET, 0x3001, 1324, NONE)               \
    X(sysl_getChannel, SR, stream, QUERY, 0x3002, 264, NONE)               \
    X(sysl_addChannel, SR, stream, SET_ECHO, 0x3003, 264, NONE)            \
    X(sysl_updateChannel, SR, stream, SET_ECHO, 0x3004, 264, NONE)         \
    X(sysl_deleteChannel, SR, stream, SET_ECHO, 0x3005, 264, NONE)         \
    X(sysl_updateChannels, SR, stream, SET_ECHO, 0x300A, 1324, NONE)       \
    X(sysl_setRtsp, SR, stream, SET_ECHO, 0x300B, 12, NONE)                \
    X(sysl_getRtsp, SR, stream, QUERY, 0x300C, 12, NONE)                   \
    X(sysl_getSessionID, SR, stream, QUERY, 0x300D, 40, NONE)              \
    X(sysl_getInboundChannels, SR, stream, GET, 0x300F, 124, NONE)         \
    X(sysl_setInboundChannelSetting, SR, stream, SET, 0x3010, 60, NONE)    \
    X(sysl_getInboundChannelSetting, SR, stream, GET, 0x3011, 60, NONE)    \
    X(sysl_setstream_privacy, SR, stream, POST, 0x3012, 0, NONE)           \
    X(sysl_setVideoRecord, R, stream, SET_ECHO, 0x3013, 16, NONE)          \
    X(sysl_getVideoRecord, R, stream, QUERY, 0x3014, 16, NONE)             \
    X(sysl_startVideoClients, V, stream, COMMAND, 0x302E, 0, NONE)         \
    X(sysl_stopVideoClients, V, stream, COMMAND, 0x302F, 0, NONE)          \
    X(sysl_startMjpg_over_http, V, stream, RAW_POST, 0x3031, 0, NONE)      \
    X(sysl_stopMjpg_over_http, V, stream, RAW_POST, 0x3032, 0, NONE)       \
    X(sysl_setRtmpInform, R, stream, SET_ECHO, 0x3035, 112, NONE)          \
    X(sysl_getRtmpInform, R, stream, GET, 0x3036, 112, NONE)               \
    /* motion detection and analytics */                                   \
    X(sysl_setMotionDetection, R, stream, SET, 0x3101, 156, NONE)          \
    X(sysl_getMotionDetection, R, stream, QUERY, 0x3102, 156, NONE)        \
    X(sysl_getMotionDetections, R, stream, GET, 0x3106, 784, NONE)         \
    X(sysl_setMD, R, stream, SET, 0x3107, 232, NONE)                       \
    X(sysl_getMD, R, stream, GET, 0x3108, 232, NONE)                       \
    X(sysl_setFZ, R, stream, SET, 0x3109, 1372, NONE)                      \
    X(sysl_getFZ, R, stream, GET, 0x310A, 1372, NONE)                      \
    X(sysl_setVisionMode, R, stream, SET, 0x310B, 12, NONE)                \
    X(sysl_getVisionMode, R, stream, GET, 0x310C, 12, NONE)                \
    X(sysl_setViPC, R, stream, SET, 0x310D, 76, NONE)                      \
    X(sysl_getViPC, R, stream, GET, 0x310E, 76, NONE)                      \
    /* event family */                                                     \
    X(sysl_setEventPolicySetting, R, event, SET_ECHO, 0xC101, 30844, NONE) \
    X(sysl_addEventRuleSetting, R, event, SET_ECHO, 0xC103, 2056, NONE)    \
    X(sysl_updateEventRuleSetting, R, event, SET_ECHO, 0xC104, 2056, NONE) \
    X(sysl_removeEventRuleSetting, R, event, SET_ECHO, 0xC105, 2056, NONE) \
    X(sysl_getEventRuleSetting, R, event, QUERY, 0xC106, 2056, NONE)       \
    X(sysl_removeAllEventRuleSetting, R, event, COMMAND, 0xC107, 0, NONE)  \
    X(sysl_setEmailSetting, R, event, SET_ECHO, 0xC201, 408, NONE)         \
    X(sysl_getEmailSetting, R, event, GET, 0xC202, 408, NONE)              \
    X(sysl_setFTPSetting, R, event, SET_ECHO, 0xC203, 632, NONE)           \
    X(sysl_getFTPSetting, R, event, GET, 0xC204, 632, NONE)                \
    X(sysl_setAlarmMediaInfo, R, event, SET_ECHO, 0xC205, 12, NONE)        \
    X(sysl_getAlarmMediaInfo, R, event, GET, 0xC206, 12, NONE)             \
    X(sysl_setSambaSetting, R, event, SET_ECHO, 0xC207, 236, NONE)         \
    X(sysl_getSambaSetting, R, event, GET, 0xC208, 236, NONE)              \
    X(sysl_setEventHttpSetting, R, event, SET_ECHO, 0xC209, 332, NONE)     \
    X(sysl_getEventHttpSetting, R, event, GET, 0xC20A, 332, NONE)          \
    X(sysl_setConsumerEventSetting, R, event, SET_ECHO, 0xC20B, 576, NONE) \
    X(sysl_getConsumerEventSetting, R, event, GET, 0xC20C, 576, NONE)      \
    X(sysl_addEventSubscription, R, event, SET_ECHO, 0xC302, 332, NONE)    \
    X(sysl_renewEventSubscription, R, event, SET_ECHO, 0xC303, 332, NONE)  \
    X(sysl_cancelEventSubscription, R, event, SET_ECHO, 0xC304, 332, NONE)

/* Parameter lists of the three forms. */
#define SYSL_PARAMS_SR (int session, void *record)
/* The parentheses belong to the replacement text, so a user writes the function name and then
   SYSL_PARAMS_##form with nothing between. The row for sysl_setwhiteLED has form R, which pastes
   to this name and yields int sysl_setwhiteLED(void *record); in sysl.h. Because the form is an
   operand of ##, it is pasted as spelled and not macro-expanded first, so short form names work
   even where a macro called R exists. A new form needs a SYSL_PARAMS_ macro with the matching
   suffix, or the pasted name stays an unknown identifier and the declaration does not compile. */
#define SYSL_PARAMS_R (void *record)
/* The word void matters because sysl.h is also meant for C, where an empty parameter list in older
   standards leaves the arguments unchecked. The form is chosen apart from the kind:
   sysl_startVideoClients is a COMMAND with form V, while sysl_Reboot is a COMMAND with form SR and
   so still takes a session and a record that its kind does not send. Changing a row's form
   therefore changes the signature its callers compile against, even when the message on the queue
   stays the same. */
#define SYSL_PARAMS_V (void)
/* The SYSL_RECORD_ macros give the expression for the record, chosen by the same form suffix as
   the parameter list, so one function template can fit all three forms. This one expands to the
   bare parameter name and has meaning only inside a function declared with SYSL_PARAMS_SR;
   renaming the parameter there means renaming it here too. Session has no counterpart, which keeps
   it out of the exchange. */
#define SYSL_RECORD_SR record
/* Same text as the SR case, but it must exist under its own name: the suffix is pasted from the
   row, so without it a form R row would produce the undefined identifier SYSL_RECORD_R. */
#define SYSL_RECORD_R record
/* Form V has no parameter to name, so NULL stands in for the record. As request data, NULL makes
   build_request copy nothing and zero the payload, yet the header still carries the length it was
   given: a V row with size 8 would announce 8 bytes of zeros, so V rows keep size 0. As a reply
   buffer, NULL makes msgq_exchange accept only an empty reply and fail on one with data, so V
   suits kinds that expect none back. This header includes nothing itself, so the file that expands
   the macro must already have NULL defined. */
#define SYSL_RECORD_V NULL

#endif
