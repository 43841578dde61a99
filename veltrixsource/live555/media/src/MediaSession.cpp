/*
 * Turns an SDP description into a session that owns a linked list of subsessions, one for each
 * usable "m=" line, and answers questions about them. Session-level lines are read first, because
 * subsessions inherit or fall back on what they set; then each "m=" line and the lines below it
 * fill one subsession. Each attribute parser tests one kind of line and returns False when the
 * line is not of that kind, so parsers can be chained until one accepts. Values a subsession
 * lacks, such as the end time or the connection name, are looked up in its parent session when
 * asked for.
 */
#include "MediaSession.hh"
#include "GroupsockHelper.hh"
#include <ctype.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <string>

namespace {

// A writable buffer as long as the line, so no %s can overflow.
struct LineBuf {
  // The extra byte holds the terminator that sscanf writes: for the five characters of "s=abc" the
  // buffer has six bytes, enough even if one field took the whole line.
  explicit LineBuf(char const* line) : s(strlen(line) + 1, '\0') {}
  char* get() { return &s[0]; }
  std::string s;
};

// The caller owns the copy and must delete[] it. The cast to unsigned char is needed because
// tolower is undefined for negative char values.
char* dupLower(char const* s) {
  char* d = strDup(s);
  for (char* p = d; p && *p; ++p) *p = (char)tolower((unsigned char)*p);
  return d;
}

// The field must be NULL or a heap array it owns, and value must not point into it, since the old
// string is freed before the copy is made. When a line is repeated, the last one wins.
void replaceStr(char*& field, char const* value) {
  delete[] field;
  field = strDup(value);
}

// A string member set from one %[...] field that sscanf scanned into buf.
Boolean setScanned(int scanned, LineBuf& buf, char*& field) {
  // An empty value such as "s=" gives 0 or EOF rather than 1, so the field keeps what it had and
  // the line counts as not matched.
  if (scanned != 1) return False;
  replaceStr(field, buf.get());
  return True;
}

}   // namespace

// ---- session ----

MediaSession* MediaSession::createNew(UsageEnvironment& env, char const* sdpDescription) {
  MediaSession* s = new MediaSession(env);
  // A failed parse may leave some subsessions already linked; closing the session frees them with
  // it. The reason for the failure stays in the environment's result message.
  if (sdpDescription == NULL || !s->initializeWithSDP(sdpDescription)) {
    Medium::close(s);
    return NULL;
  }
  return s;
}

Boolean MediaSession::lookupByName(UsageEnvironment& env, char const* instanceName,
                                   MediaSession*& resultSession) {
  resultSession = NULL;
  Medium* medium;
  if (!Medium::lookupByName(env, instanceName, medium)) return False;
  if (!medium->isMediaSession()) {
    env.setResultMsg(instanceName, " is not a 'MediaSession' object");
    return False;
  }
  // The downcast is valid only because isMediaSession() has been checked above.
  resultSession = static_cast<MediaSession*>(medium);
  return True;
}

MediaSession::MediaSession(UsageEnvironment& env)
    : Medium(env), fSubsessionsHead(NULL), fSubsessionsTail(NULL), fConnectionEndpointName(NULL),
      fMaxPlayEndTime(0.0), fScale(1.0f), fMediaSessionType(NULL), fSessionName(NULL),
      fSessionDescription(NULL), fControlPath(NULL) {
  fSourceFilterAddr.s_addr = 0;
  char hostname[100];
  hostname[0] = '\0';
  // Windows needs its socket library started before gethostname can work.
  initializeWinsockIfNecessary();
  gethostname(hostname, sizeof hostname);
  // gethostname need not terminate a name that it cuts short, so the last byte is forced to zero.
  // If the call fails, the zero stored beforehand leaves an empty name.
  hostname[sizeof hostname - 1] = '\0';
  fCNAME = strDup(hostname);
}

MediaSession::~MediaSession() {
  while (fSubsessionsHead != NULL) {
    // The link has to be read before the node that holds it is deleted.
    MediaSubsession* next = fSubsessionsHead->fNext;
    delete fSubsessionsHead;
    fSubsessionsHead = next;
  }
  delete[] fCNAME;
  delete[] fConnectionEndpointName;
  delete[] fMediaSessionType;
  delete[] fSessionName;
  delete[] fSessionDescription;
  delete[] fControlPath;
}

Boolean MediaSession::isMediaSession() const { return True; }

// Finds the end of this line and the start of the next; False for a line
// that is not "<letter>=...".
Boolean MediaSession::parseSDPLine(char const* inputLine, char const*& nextLine) {
  // The next line is worked out before the current one is checked, so nextLine is set even when
  // False is returned. NULL means that no text follows.
  nextLine = NULL;
  for (char const* ptr = inputLine; *ptr != '\0'; ++ptr) {
    if (*ptr == '\r' || *ptr == '\n') {
      ++ptr;
      while (*ptr == '\r' || *ptr == '\n') ++ptr;
      // The whole run of line breaks has been passed, so blank lines are never handed out as lines
      // of their own. For "v=0\r\ns=x\r\n" the first call points to "s=x" and the second gives
      // NULL.
      nextLine = (*ptr == '\0') ? NULL : ptr;
      break;
    }
  }
  // Because runs of breaks are swallowed, an empty line can reach this test only at the very start
  // of the description.
  if (inputLine[0] == '\r' || inputLine[0] == '\n' || inputLine[0] == '\0') return True;
  if (inputLine[1] != '=' || inputLine[0] < 'a' || inputLine[0] > 'z') {
    std::string line(inputLine, strcspn(inputLine, "\r\n"));
    envir().setResultMsg("Invalid SDP line: ", line.c_str());
    return False;
  }
  return True;
}

Boolean MediaSession::initializeWithSDP(char const* sdpDescription) {
  char const* sdpLine = sdpDescription;
  char const* nextSDPLine = NULL;
  // Session-level lines, up to the first "m=".
  while (sdpLine != NULL) {
    // One malformed line rejects the whole description, while a well-formed line of an unknown
    // kind is just passed over.
    if (!parseSDPLine(sdpLine, nextSDPLine)) return False;
    if (sdpLine[0] == 'm') break;
    // The || chain is used for its short circuit: parsing stops at the first function that accepts
    // the line, and the final result is dropped.
    parseSDPLine_s(sdpLine) || parseSDPLine_i(sdpLine) || parseSDPLine_c(sdpLine) ||
        parseSDPAttribute_control(sdpLine) || parseSDPAttribute_range(sdpLine) ||
        parseSDPAttribute_type(sdpLine) || parseSDPAttribute_source_filter(sdpLine);
    sdpLine = nextSDPLine;
  }

  while (sdpLine != NULL) {
    // Not linked to the session yet, so an unusable "m=" line can simply delete it.
    MediaSubsession* subsession = new MediaSubsession(*this);
    LineBuf medium(sdpLine);
    unsigned payloadFormat = 0;
    unsigned short port = 0;
    bool ok = false;
    // The second pattern accepts a port count and discards it: "m=audio 49170/2 RTP/AVP 0" fails
    // the first at the slash, then yields port 49170 and format 0. Only the first payload format
    // on the line is read.
    if (sscanf(sdpLine, "m=%s %hu RTP/AVP %u", medium.get(), &port, &payloadFormat) == 3 ||
        sscanf(sdpLine, "m=%s %hu/%*u RTP/AVP %u", medium.get(), &port, &payloadFormat) == 3) {
      replaceStr(subsession->fProtocolName, "RTP");
      // RTP payload types have seven bits, so anything above 127 makes the line unusable.
      ok = payloadFormat <= 127;
    } else if (sscanf(sdpLine, "m=%s %hu UDP %u", medium.get(), &port, &payloadFormat) == 3 ||
               sscanf(sdpLine, "m=%s %hu udp %u", medium.get(), &port, &payloadFormat) == 3 ||
               sscanf(sdpLine, "m=%s %hu RAW/RAW/UDP %u", medium.get(), &port, &payloadFormat) ==
                   3) {
      replaceStr(subsession->fProtocolName, "UDP");
      ok = payloadFormat <= 127;
    }
    if (!ok) {
      // An "m=" line we cannot use: skip it and its attributes.
      delete subsession;
      // Ends at the next "m=" line or at the end of the text; the outer loop then goes on from
      // there, so one unsupported medium does not cost the others.
      for (;;) {
        sdpLine = nextSDPLine;
        if (sdpLine == NULL) break;
        if (!parseSDPLine(sdpLine, nextSDPLine)) return False;
        if (sdpLine[0] == 'm') break;
      }
      continue;
    }

    // Linked before its attributes are read, so that an error return further down leaves it owned
    // by the session, whose destructor frees it.
    if (fSubsessionsTail == NULL)
      fSubsessionsHead = fSubsessionsTail = subsession;
    else {
      fSubsessionsTail->setNext(subsession);
      fSubsessionsTail = subsession;
    }
    // The client port starts equal to the server's. When it is 0, initiate() lets the system
    // choose; setClientPortNum() can replace it before then.
    subsession->serverPortNum = subsession->fClientPortNum = port;
    subsession->fMediumName = strDup(medium.get());
    subsession->fRTPPayloadFormat = (unsigned char)payloadFormat;

    // Remembers where the block starts, so its text can be saved once its end is known.
    char const* mStart = sdpLine;
    for (;;) {
      sdpLine = nextSDPLine;
      if (sdpLine == NULL) break;
      if (!parseSDPLine(sdpLine, nextSDPLine)) return False;
      if (sdpLine[0] == 'm') break;
      if (subsession->parseSDPLine_c(sdpLine) || subsession->parseSDPLine_b(sdpLine) ||
          subsession->parseSDPAttribute_rtpmap(sdpLine) ||
          subsession->parseSDPAttribute_control(sdpLine) ||
          subsession->parseSDPAttribute_range(sdpLine) ||
          subsession->parseSDPAttribute_fmtp(sdpLine) ||
          subsession->parseSDPAttribute_source_filter(sdpLine) ||
          subsession->parseSDPAttribute_x_dimensions(sdpLine) ||
          subsession->parseSDPAttribute_framerate(sdpLine))
        continue;
    }
    // The saved text runs from this "m=" up to the next one, or to the end of the description,
    // with line breaks included.
    size_t len = sdpLine ? (size_t)(sdpLine - mStart) : strlen(mStart);
    subsession->fSavedSDPLines = new char[len + 1];
    memcpy(subsession->fSavedSDPLines, mStart, len);
    subsession->fSavedSDPLines[len] = '\0';

    // No rtpmap line named the codec, so the format must be a static one. Format 0 becomes PCMU at
    // 8000 with one channel, whereas 96 without an rtpmap is not in the table and fails the whole
    // description.
    if (subsession->fCodecName == NULL) {
      subsession->fCodecName = lookupPayloadFormat(subsession->fRTPPayloadFormat,
                                                   subsession->fRTPTimestampFrequency,
                                                   subsession->fNumChannels);
      if (subsession->fCodecName == NULL) {
        char typeStr[20];
        snprintf(typeStr, sizeof typeStr, "%d", subsession->fRTPPayloadFormat);
        envir().setResultMsg("Unknown codec name for RTP payload type ", typeStr);
        return False;
      }
    }
    // The static table has no zero rates, so this is reached only when an rtpmap line itself gave
    // a rate of 0.
    if (subsession->fRTPTimestampFrequency == 0)
      subsession->fRTPTimestampFrequency = guessRTPTimestampFrequency(subsession->fMediumName,
                                                                      subsession->fCodecName);
  }
  return True;
}

Boolean MediaSession::parseSDPLine_s(char const* sdpLine) {
  LineBuf buf(sdpLine);
  return setScanned(sscanf(sdpLine, "s=%[^\r\n]", buf.get()), buf, fSessionName);
}

Boolean MediaSession::parseSDPLine_i(char const* sdpLine) {
  LineBuf buf(sdpLine);
  return setScanned(sscanf(sdpLine, "i=%[^\r\n]", buf.get()), buf, fSessionDescription);
}

// Returns a heap string that the caller owns, or NULL for any other line, IPv6 ones included. The
// scan stops at a slash, so a TTL suffix such as "/127" is not part of the name.
static char* parseCLine(char const* sdpLine) {
  LineBuf buf(sdpLine);
  if (sscanf(sdpLine, "c=IN IP4 %[^/\r\n ]", buf.get()) != 1) return NULL;
  return strDup(buf.get());
}

Boolean MediaSession::parseSDPLine_c(char const* sdpLine) {
  char* name = parseCLine(sdpLine);
  if (name == NULL) return False;
  delete[] fConnectionEndpointName;
  fConnectionEndpointName = name;
  return True;
}

Boolean MediaSession::parseSDPAttribute_type(char const* sdpLine) {
  LineBuf buf(sdpLine);
  // A space in a sscanf pattern matches any amount of white space, even none, so
  // "a=type:broadcast" and "a=type: broadcast" are both accepted.
  return setScanned(sscanf(sdpLine, "a=type: %[^\r\n ]", buf.get()), buf, fMediaSessionType);
}

Boolean MediaSession::parseSDPAttribute_control(char const* sdpLine) {
  LineBuf buf(sdpLine);
  return setScanned(sscanf(sdpLine, "a=control: %[^\r\n ]", buf.get()), buf, fControlPath);
}

// "a=range:npt=0-10.5" gives 10.5 and "a=range:npt=0-" gives 0. Both ends are tried first, since
// the shorter pattern would also match a closed range and lose its end. On False, endTime is left
// untouched.
static Boolean parseRangeAttribute(char const* sdpLine, double& endTime) {
  double start = 0, end = 0;
  if (sscanf(sdpLine, "a=range: npt = %lg - %lg", &start, &end) == 2) {
    endTime = end;
    return True;
  }
  if (sscanf(sdpLine, "a=range: npt = %lg -", &start) == 1) {
    endTime = 0.0;   // open-ended
    return True;
  }
  return False;
}

Boolean MediaSession::parseSDPAttribute_range(char const* sdpLine) {
  double end;
  if (!parseRangeAttribute(sdpLine, end)) return False;
  // Only ever raised, so an open-ended range, which reports 0, does not erase an end already
  // known.
  if (end > fMaxPlayEndTime) fMaxPlayEndTime = end;
  return True;
}

static Boolean parseSourceFilterAttribute(char const* sdpLine, struct in_addr& sourceAddr) {
  LineBuf buf(sdpLine);
  // The destination is skipped by %*s, which sscanf does not count, so a result of 1 means that
  // the source was read.
  if (sscanf(sdpLine, "a=source-filter: incl IN IP4 %*s %[^\r\n ]", buf.get()) != 1) return False;
  NetAddressList addresses(buf.get());
  if (addresses.numAddresses() == 0) return False;
  // Copies four bytes as they stand, so the address stays in network byte order. Only the first
  // address of the name is used, and a name that gives none leaves the old filter in place.
  memcpy(&sourceAddr.s_addr, addresses.firstAddress()->data(), 4);
  return True;
}

Boolean MediaSession::parseSDPAttribute_source_filter(char const* sdpLine) {
  return parseSourceFilterAttribute(sdpLine, fSourceFilterAddr);
}

// The static payload types (RFC 3551).
char* MediaSession::lookupPayloadFormat(unsigned char rtpPayloadType, unsigned& freq,
                                        unsigned& nCh) {
  struct Row {
    unsigned char pt;
    char const* name;
    unsigned freq;
    unsigned channels;
  };
  // G722 has a clock of 8000 here although the codec samples at 16 kHz; the RTP profile fixes it
  // that way, so the entry must stay.
  static const Row kTable[] = {
      {0, "PCMU", 8000, 1},   {2, "G726-32", 8000, 1}, {3, "GSM", 8000, 1},
      {4, "G723", 8000, 1},   {5, "DVI4", 8000, 1},    {6, "DVI4", 16000, 1},
      {7, "LPC", 8000, 1},    {8, "PCMA", 8000, 1},    {9, "G722", 8000, 1},
      {10, "L16", 44100, 2},  {11, "L16", 44100, 1},   {12, "QCELP", 8000, 1},
      {14, "MPA", 90000, 1},  {15, "G728", 8000, 1},   {16, "DVI4", 11025, 1},
      {17, "DVI4", 22050, 1}, {18, "G729", 8000, 1},   {25, "CELB", 90000, 1},
      {26, "JPEG", 90000, 1}, {28, "NV", 90000, 1},    {31, "H261", 90000, 1},
      {32, "MPV", 90000, 1},  {33, "MP2T", 90000, 1},  {34, "H263", 90000, 1},
  };
  for (auto const& r : kTable) {
    if (r.pt == rtpPayloadType) {
      freq = r.freq;
      nCh = r.channels;
      // A copy is returned because the caller stores it in fCodecName, which is later released
      // with delete[].
      return strDup(r.name);
    }
  }
  // Not a static type: freq and nCh keep the values they came in with.
  return NULL;
}

unsigned MediaSession::guessRTPTimestampFrequency(char const* mediumName, char const* codecName) {
  // Codec rules come before the medium rule, so MPA audio gets 90000 and not the 8000 that ends
  // the list. The comparisons are exact and expect upper-case codec names.
  if (strcmp(codecName, "L16") == 0) return 44100;
  if (strcmp(codecName, "MPA") == 0 || strcmp(codecName, "MPA-ROBUST") == 0 ||
      strcmp(codecName, "X-MP3-DRAFT-00") == 0)
    return 90000;
  if (strcmp(mediumName, "video") == 0) return 90000;
  return 8000;
}

// ---- iterator ----

MediaSubsessionIterator::MediaSubsessionIterator(MediaSession& session) : fOurSession(session) {
  reset();
}
// Steps forward before returning, so the caller no longer depends on the returned object's link.
// After the last subsession it keeps returning NULL until reset() is called.
MediaSubsession* MediaSubsessionIterator::next() {
  MediaSubsession* result = fNextPtr;
  if (fNextPtr != NULL) fNextPtr = fNextPtr->fNext;
  return result;
}
void MediaSubsessionIterator::reset() { fNextPtr = fOurSession.fSubsessionsHead; }

// ---- subsession: description ----

MediaSubsession::MediaSubsession(MediaSession& parent)
    : sessionId(NULL), serverPortNum(0), rtpChannelId(0), rtcpChannelId(0), sink(NULL),
      miscPtr(NULL), fParent(parent), fNext(NULL), fConnectionEndpointName(NULL), fClientPortNum(0),
      fRTPPayloadFormat(0xFF), fSavedSDPLines(NULL), fMediumName(NULL), fCodecName(NULL),
      fProtocolName(NULL), fRTPTimestampFrequency(0), fControlPath(NULL), fBandwidth(0),
      fAuxiliarydatasizelength(0), fConstantduration(0), fConstantsize(0), fCRC(0),
      fCtsdeltalength(0), fDe_interleavebuffersize(0), fDtsdeltalength(0), fIndexdeltalength(0),
      fIndexlength(0), fInterleaving(0), fMaxdisplacement(0), fObjecttype(0), fOctetalign(0),
      fProfile_level_id(0), fRobustsorting(0), fSizelength(0), fStreamstateindication(0),
      fStreamtype(0), fCpresent(False), fRandomaccessindication(False), fConfig(NULL), fMode(NULL),
      fSpropParameterSets(NULL), fPlayEndTime(0.0), fVideoWidth(0), fVideoHeight(0), fVideoFPS(0),
      fNumChannels(1), fScale(1.0f), fRTPSocket(NULL), fRTCPSocket(NULL), fRTPSource(NULL),
      fRTCPInstance(NULL), fReadSource(NULL) {
  // Starts from the session's filter, which is already known because session-level lines come
  // first; a source-filter line of the subsession's own replaces it.
  fSourceFilterAddr = parent.sourceFilterAddr();
}

MediaSubsession::~MediaSubsession() {
  // Network objects go first, while the subsession is still whole. The sink and miscPtr are not
  // released here and remain the client's to clean up, and fNext is left to the session, which
  // walks the list.
  deInitiate();
  delete[](char*) sessionId;
  delete[] fConnectionEndpointName;
  delete[] fSavedSDPLines;
  delete[] fMediumName;
  delete[] fCodecName;
  delete[] fProtocolName;
  delete[] fControlPath;
  delete[] fConfig;
  delete[] fMode;
  delete[] fSpropParameterSets;
}

Boolean MediaSubsession::parseSDPLine_c(char const* sdpLine) {
  char* name = parseCLine(sdpLine);
  if (name == NULL) return False;
  delete[] fConnectionEndpointName;
  fConnectionEndpointName = name;
  return True;
}

Boolean MediaSubsession::parseSDPLine_b(char const* sdpLine) {
  // Written straight into the member in kilobits per second; a line that does not match leaves it
  // alone.
  return sscanf(sdpLine, "b=AS:%u", &fBandwidth) == 1;
}

Boolean MediaSubsession::parseSDPAttribute_rtpmap(char const* sdpLine) {
  unsigned rtpmapPayloadFormat;
  LineBuf codec(sdpLine);
  unsigned freq = 0, channels = 1;
  int n = sscanf(sdpLine, "a=rtpmap: %u %[^/]/%u/%u", &rtpmapPayloadFormat, codec.get(), &freq,
                 &channels);
  // The channel count is optional: "H264/90000" gives n = 3 and "L16/44100/2" gives n = 4. Codec
  // name and rate are required.
  if (n < 3) return False;
  if (rtpmapPayloadFormat != fRTPPayloadFormat) return True;   // another format's line
  delete[] fCodecName;
  fCodecName = strDup(codec.get());
  // Upper-cased because the source is later chosen by exact comparison with upper-case names.
  for (char* p = fCodecName; *p; ++p) *p = (char)toupper((unsigned char)*p);
  fRTPTimestampFrequency = freq;
  fNumChannels = (n == 4) ? channels : 1;
  return True;
}

Boolean MediaSubsession::parseSDPAttribute_control(char const* sdpLine) {
  LineBuf buf(sdpLine);
  return setScanned(sscanf(sdpLine, "a=control: %[^\r\n ]", buf.get()), buf, fControlPath);
}

Boolean MediaSubsession::parseSDPAttribute_range(char const* sdpLine) {
  double end;
  if (!parseRangeAttribute(sdpLine, end)) return False;
  if (end > fPlayEndTime) {
    fPlayEndTime = end;
    // The session's end time is kept at the largest end among its subsessions, so this one raises
    // it when it lasts longer.
    if (end > fParent.playEndTime()) fParent.playEndTime() = end;
  }
  return True;
}

Boolean MediaSubsession::parseSDPAttribute_source_filter(char const* sdpLine) {
  return parseSourceFilterAttribute(sdpLine, fSourceFilterAddr);
}

Boolean MediaSubsession::parseSDPAttribute_x_dimensions(char const* sdpLine) {
  int width, height;
  // Both numbers must be present, as in "a=x-dimensions:640,480"; otherwise the size is left as it
  // was.
  if (sscanf(sdpLine, "a=x-dimensions:%d,%d", &width, &height) != 2) return False;
  fVideoWidth = (unsigned short)width;
  fVideoHeight = (unsigned short)height;
  return True;
}

Boolean MediaSubsession::parseSDPAttribute_framerate(char const* sdpLine) {
  float frate;
  // Either spelling is accepted. The fraction is dropped, so 29.97 becomes 29, and the range is
  // tested before the conversion because turning an out-of-range float into an unsigned is
  // undefined.
  if (sscanf(sdpLine, "a=framerate: %f", &frate) == 1 ||
      sscanf(sdpLine, "a=x-framerate: %f", &frate) == 1) {
    // A rate no frame count can hold (negative, huge, not a number) is unknown.
    fVideoFPS = frate >= 0 && frate < 4294967296.0f ? (unsigned)frate : 0;
    return True;
  }
  return False;
}

// "a=fmtp:<pt> name=value; ...": names are matched without regard to case
// (values lower-cased too), except that config and sprop-parameter-sets keep
// their case.
Boolean MediaSubsession::parseSDPAttribute_fmtp(char const* sdpLine) {
  if (strncmp(sdpLine, "a=fmtp:", 7) != 0) return False;
  char const* p = sdpLine + 7;
  while (isdigit((unsigned char)*p)) ++p;
  std::string original(p, strcspn(p, "\r\n"));
  char* lower = dupLower(original.c_str());
  // Lower-casing works byte by byte, so both strings have the same length and a position found in
  // one is valid in the other. That is how the values that keep their case are cut out below.
  std::string lowered(lower);
  delete[] lower;

  // Pairs a parameter name with the member that stores it, so a new numeric parameter needs only a
  // new row.
  struct UnsignedParam {
    char const* name;
    unsigned MediaSubsession::*field;
  };
  static const UnsignedParam kUnsigned[] = {
      {"auxiliarydatasizelength", &MediaSubsession::fAuxiliarydatasizelength},
      {"constantduration", &MediaSubsession::fConstantduration},
      {"constantsize", &MediaSubsession::fConstantsize},
      {"crc", &MediaSubsession::fCRC},
      {"ctsdeltalength", &MediaSubsession::fCtsdeltalength},
      {"de-interleavebuffersize", &MediaSubsession::fDe_interleavebuffersize},
      {"dtsdeltalength", &MediaSubsession::fDtsdeltalength},
      {"indexdeltalength", &MediaSubsession::fIndexdeltalength},
      {"indexlength", &MediaSubsession::fIndexlength},
      {"interleaving", &MediaSubsession::fInterleaving},
      {"maxdisplacement", &MediaSubsession::fMaxdisplacement},
      {"objecttype", &MediaSubsession::fObjecttype},
      {"octet-align", &MediaSubsession::fOctetalign},
      {"profile-level-id", &MediaSubsession::fProfile_level_id},   // read as decimal
      {"robust-sorting", &MediaSubsession::fRobustsorting},
      {"sizelength", &MediaSubsession::fSizelength},
      {"streamstateindication", &MediaSubsession::fStreamstateindication},
      {"streamtype", &MediaSubsession::fStreamtype},
  };

  size_t pos = 0;
  while (pos < lowered.size()) {
    size_t end = lowered.find(';', pos);
    if (end == std::string::npos) end = lowered.size();
    std::string item = lowered.substr(pos, end - pos);
    std::string itemOriginal = original.substr(pos, end - pos);
    // Goes past the semicolon. After the last item this lands beyond the end of the string, which
    // ends the loop.
    pos = end + 1;

    // Splits at the first equals sign only, so the padding at the end of a base64 value stays in
    // the value.
    size_t eq = item.find('=');
    if (eq == std::string::npos) continue;
    size_t b = item.find_first_not_of(" \t");
    size_t e = item.find_last_not_of(" \t", eq - 1);
    // Skips an item with no name. For "=5" both b and eq are 0; the eq - 1 above then wraps round,
    // but its result is not used.
    if (b == std::string::npos || b >= eq) continue;
    // For " sizelength=13", b is 1, eq is 11 and e is 10, which gives the ten-character name
    // "sizelength"; the value starts at 12.
    std::string name = item.substr(b, e - b + 1);
    size_t vb = item.find_first_not_of(" \t", eq + 1);
    if (vb == std::string::npos) continue;
    size_t ve = item.find_first_of(" \t", vb);
    std::string value = item.substr(vb, ve == std::string::npos ? std::string::npos : ve - vb);
    std::string valueOriginal = itemOriginal.substr(
        vb, ve == std::string::npos ? std::string::npos : ve - vb);

    bool matched = false;
    for (auto const& u : kUnsigned) {
      if (name == u.name) {
        unsigned v;
        // A known name with an unreadable number leaves the field unchanged, but still counts as
        // matched.
        if (sscanf(value.c_str(), "%u", &v) == 1) this->*(u.field) = v;
        matched = true;
        break;
      }
    }
    if (matched) continue;
    if (name == "cpresent") {
      // Any value other than "0" turns the flag on.
      fCpresent = value != "0";
    } else if (name == "randomaccessindication") {
      fRandomaccessindication = value != "0";
    } else if (name == "config") {
      replaceStr(fConfig, valueOriginal.c_str());
    } else if (name == "mode") {
      replaceStr(fMode, value.c_str());
    } else if (name == "sprop-parameter-sets") {
      replaceStr(fSpropParameterSets, valueOriginal.c_str());
    }
  }
  // True even if no parameter was recognised, since the line was an fmtp line and no other parser
  // should try it.
  return True;
}

double MediaSubsession::playEndTime() const {
  // Zero stands for an unknown or open end, in which case the session's value is used.
  return fPlayEndTime > 0 ? fPlayEndTime : fParent.playEndTime();
}

char const* MediaSubsession::connectionEndpointName() const {
  return fConnectionEndpointName ? fConnectionEndpointName : fParent.connectionEndpointName();
}

// Returns the address in network byte order, or 0 when there is no name or it does not resolve;
// setDestinations() treats 0 as no address.
netAddressBits MediaSubsession::connectionEndpointAddress() const {
  char const* name = connectionEndpointName();
  if (name == NULL) return 0;
  NetAddressList addresses(name);
  if (addresses.numAddresses() == 0) return 0;
  netAddressBits a;
  memcpy(&a, addresses.firstAddress()->data(), 4);
  return a;
}

Boolean MediaSubsession::setClientPortNum(unsigned short portNum) {
  // Too late once initiate() has succeeded, because the sockets are already bound to their ports.
  if (fReadSource != NULL) {
    env().setResultMsg("A read source has already been created");
    return False;
  }
  fClientPortNum = portNum;
  return True;
}
