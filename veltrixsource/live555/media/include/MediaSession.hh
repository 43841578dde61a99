/*
 * Turns SDP text into a session with a linked list of subsessions, and then turns a chosen
 * subsession into live receiving objects. createNew leads to line-by-line parsing, which fills the
 * descriptive fields of the session and its subsessions. A caller walks the list with
 * MediaSubsessionIterator, calls initiate() on the subsessions it wants and reads frames from
 * readSource(). The socket and source getters depend on initiate() having succeeded. Subsessions
 * take their environment from the session, so they must not outlive it.
 */
#pragma once
#include "Media.hh"
#include "Groupsock.hh"

class MediaSubsession;
class RTPSource;
class RTCPInstance;
class FramedSource;
class MediaSink;

// A stream description (SDP) as a session with one subsession per "m=" line.
class MediaSession : public Medium {
public:
  // Null (with a result message) when the description cannot be parsed.
  static MediaSession* createNew(UsageEnvironment& env, char const* sdpDescription);
  // Hides the Medium version inside this class and hands back a MediaSession pointer, so callers
  // need no cast of their own.
  static Boolean lookupByName(UsageEnvironment& env, char const* sourceName,
                              MediaSession*& resultSession);

  Boolean hasSubsessions() const { return fSubsessionsHead != NULL; }
  // Returned by reference, so a caller can change the stored value as well as read it; scale()
  // works the same way. The subsession's playEndTime() returns a copy instead.
  double& playEndTime() { return fMaxPlayEndTime; }
  // Hands out the stored pointer, not a copy, so the string must not be used after the session is
  // closed.
  char* connectionEndpointName() const { return fConnectionEndpointName; }
  char const* CNAME() const { return fCNAME; }
  struct in_addr const& sourceFilterAddr() const {
    return fSourceFilterAddr;
  }
  float& scale() { return fScale; }
  char* mediaSessionType() const { return fMediaSessionType; }
  char* sessionName() const { return fSessionName; }
  char* sessionDescription() const { return fSessionDescription; }
  char const* controlPath() const { return fControlPath; }

  Boolean isMediaSession() const override;

  // The RTP timestamp rate of a codec when the description gives none.
  static unsigned guessRTPTimestampFrequency(char const* mediumName, char const* codecName);

protected:
  // Constructor and destructor are protected: outside code obtains a session from createNew, which
  // can report a bad description by returning null, and ends it through Medium::close.
  explicit MediaSession(UsageEnvironment& env);
  ~MediaSession() override;
  Boolean initializeWithSDP(char const* sdpDescription);
  // nextLine comes back through the reference, so a loop can pass it in again as the next input.
  Boolean parseSDPLine(char const* input, char const*& nextLine);
  Boolean parseSDPLine_s(char const* sdpLine);
  Boolean parseSDPLine_i(char const* sdpLine);
  Boolean parseSDPLine_c(char const* sdpLine);
  Boolean parseSDPAttribute_type(char const* sdpLine);
  Boolean parseSDPAttribute_control(char const* sdpLine);
  Boolean parseSDPAttribute_range(char const* sdpLine);
  Boolean parseSDPAttribute_source_filter(char const* sdpLine);

  // Serves the static payload types of the RTP audio/video profile, which may appear without an
  // "a=rtpmap:" line: type 0, for example, is PCMU at 8000 Hz with one channel. The name is the
  // return value; rate and channel count come back through the references.
  static char* lookupPayloadFormat(unsigned char rtpPayloadType, unsigned& rtpTimestampFrequency,
                                   unsigned& numChannels);

  friend class MediaSubsessionIterator;
  char* fCNAME;
  // Keeping the tail as well lets a subsession be appended in "m=" order without walking the list.
  // With one subsession, head and tail are the same object.
  MediaSubsession* fSubsessionsHead;
  MediaSubsession* fSubsessionsTail;
  char* fConnectionEndpointName;
  double fMaxPlayEndTime;
  struct in_addr fSourceFilterAddr;
  float fScale;
  char* fMediaSessionType;
  char* fSessionName;
  char* fSessionDescription;
  char* fControlPath;
};

// Walks a session's subsessions in list order. It keeps a plain pointer to the next one, so the
// session must stay open while the iterator is in use.
class MediaSubsessionIterator {
public:
  explicit MediaSubsessionIterator(MediaSession& session);
  MediaSubsession* next();   // null at the end
  void reset();
private:
  MediaSession& fOurSession;
  MediaSubsession* fNextPtr;
};

// Not a Medium: it has no registered name and cannot be closed by itself. Its protected
// constructor and destructor leave its lifetime to MediaSession, which is a friend.
class MediaSubsession {
public:
  MediaSession& parentSession() { return fParent; }
  MediaSession const& parentSession() const { return fParent; }

  unsigned short clientPortNum() const { return fClientPortNum; }
  unsigned char rtpPayloadFormat() const { return fRTPPayloadFormat; }
  char const* savedSDPLines() const { return fSavedSDPLines; }
  char const* mediumName() const { return fMediumName; }
  char const* codecName() const { return fCodecName; }
  char const* protocolName() const { return fProtocolName; }
  char const* controlPath() const { return fControlPath; }
  // A zero address stands for "no source filter". Only this subsession's own field is tested, not
  // the session's sourceFilterAddr().
  Boolean isSSM() const { return fSourceFilterAddr.s_addr != 0; }
  unsigned short videoWidth() const { return fVideoWidth; }
  unsigned short videoHeight() const { return fVideoHeight; }
  unsigned videoFPS() const { return fVideoFPS; }
  unsigned numChannels() const { return fNumChannels; }
  float& scale() { return fScale; }
  unsigned bandwidth() const { return fBandwidth; }   // "b=AS:" kbps, 0 when absent

  // The payload source itself, even after filters were added: addFilter() concerns readSource().
  // Use this one for RTP state such as reception statistics, and readSource() to get frames.
  RTPSource* rtpSource() { return fRTPSource; }
  RTCPInstance* rtcpInstance() { return fRTCPInstance; }
  Groupsock* rtcpSocket() { return fRTCPSocket; }
  unsigned rtpTimestampFrequency() const { return fRTPTimestampFrequency; }
  FramedSource* readSource() { return fReadSource; }
  void addFilter(FramedSource* filter);   // replaces the read source with a filter of it

  double playEndTime() const;

  // Creates the sockets (an even RTP port and the next one for RTCP), the
  // payload source and the RTCP instance. useSpecialRTPoffset >= 0 forces a
  // simple source skipping that many bytes.
  Boolean initiate(int useSpecialRTPoffset = -1);
  void deInitiate();
  Boolean setClientPortNum(unsigned short portNum);
  // The numeric form of the endpoint, for socket calls; connectionEndpointName() gives the text
  // form.
  netAddressBits connectionEndpointAddress() const;
  char const* connectionEndpointName() const;
  // Sends RTCP (and RTP) to the server, unless the stream is multicast.
  void setDestinations(netAddressBits defaultDestAddress);

  // "a=fmtp:" parameters.
  unsigned fmtp_auxiliarydatasizelength() const { return fAuxiliarydatasizelength; }
  unsigned fmtp_constantduration() const { return fConstantduration; }
  unsigned fmtp_constantsize() const { return fConstantsize; }
  unsigned fmtp_crc() const { return fCRC; }
  unsigned fmtp_ctsdeltalength() const { return fCtsdeltalength; }
  unsigned fmtp_de_interleavebuffersize() const { return fDe_interleavebuffersize; }
  unsigned fmtp_dtsdeltalength() const { return fDtsdeltalength; }
  // Field widths in bits for the AU headers of RFC 3640. In AAC-hbr mode sizelength is 13 and
  // indexlength and indexdeltalength are 3, so a header takes 16 bits and an access unit can be at
  // most 8191 bytes.
  unsigned fmtp_indexdeltalength() const { return fIndexdeltalength; }
  unsigned fmtp_indexlength() const { return fIndexlength; }
  unsigned fmtp_interleaving() const { return fInterleaving; }
  unsigned fmtp_maxdisplacement() const { return fMaxdisplacement; }
  unsigned fmtp_objecttype() const { return fObjecttype; }
  unsigned fmtp_octetalign() const { return fOctetalign; }
  unsigned fmtp_profile_level_id() const { return fProfile_level_id; }
  unsigned fmtp_robustsorting() const { return fRobustsorting; }
  unsigned fmtp_sizelength() const { return fSizelength; }
  unsigned fmtp_streamstateindication() const { return fStreamstateindication; }
  unsigned fmtp_streamtype() const { return fStreamtype; }
  // For LATM audio, tells whether the stream configuration travels inside the payload; when it
  // does not, the decoder needs it from fmtp_config().
  Boolean fmtp_cpresent() const { return fCpresent; }
  Boolean fmtp_randomaccessindication() const { return fRandomaccessindication; }
  // Still text: the payload formats write the decoder configuration as hex digits, so it has to be
  // decoded before a decoder can use it.
  char const* fmtp_config() const { return fConfig; }
  char const* fmtp_mode() const { return fMode; }
  // Also text: H.264 parameter sets in base64, separated by commas. A decoder needs them before
  // the first picture unless they are repeated in the stream.
  char const* fmtp_spropparametersets() const { return fSpropParameterSets; }

  // Filled in by the RTSP client and its users.
  char const* sessionId;
  unsigned short serverPortNum;   // in host order
  // Channel numbers for RTP and RTCP interleaved on the RTSP connection. One byte each, because
  // the '$' framing has a single byte for the channel.
  unsigned char rtpChannelId, rtcpChannelId;
  MediaSink* sink;
  // Free for the user of the subsession. Being a void pointer, it carries no type, so writer and
  // reader must agree on what it points to.
  void* miscPtr;

protected:
  friend class MediaSession;
  friend class MediaSubsessionIterator;
  explicit MediaSubsession(MediaSession& parent);
  virtual ~MediaSubsession();
  UsageEnvironment& env() { return fParent.envir(); }
  // Links one node only; whoever appends must also move the session's tail pointer, or the next
  // append would cut this node off.
  void setNext(MediaSubsession* next) { fNext = next; }

  // Several of these have the same names as session parsers because SDP allows the line at both
  // levels: before the first "m=" line it describes the whole session, after one it describes that
  // medium.
  Boolean parseSDPLine_c(char const* sdpLine);
  Boolean parseSDPLine_b(char const* sdpLine);
  Boolean parseSDPAttribute_rtpmap(char const* sdpLine);
  Boolean parseSDPAttribute_control(char const* sdpLine);
  Boolean parseSDPAttribute_range(char const* sdpLine);
  Boolean parseSDPAttribute_fmtp(char const* sdpLine);
  Boolean parseSDPAttribute_source_filter(char const* sdpLine);
  Boolean parseSDPAttribute_x_dimensions(char const* sdpLine);
  Boolean parseSDPAttribute_framerate(char const* sdpLine);
  // The payload source of the codec; False when the codec is not handled.
  virtual Boolean createSourceObjects(int useSpecialRTPoffset);

  // A reference, fixed at construction, so a subsession cannot move to another session.
  MediaSession& fParent;
  MediaSubsession* fNext;
  char* fConnectionEndpointName;
  unsigned short fClientPortNum;   // in host order
  unsigned char fRTPPayloadFormat;
  char* fSavedSDPLines;
  char* fMediumName;
  char* fCodecName;
  char* fProtocolName;
  unsigned fRTPTimestampFrequency;
  char* fControlPath;
  struct in_addr fSourceFilterAddr;
  unsigned fBandwidth;

  // Numeric parameters from several unrelated payload formats share this one set of fields; a
  // given codec uses just the few its format defines.
  unsigned fAuxiliarydatasizelength, fConstantduration, fConstantsize;
  unsigned fCRC, fCtsdeltalength, fDe_interleavebuffersize, fDtsdeltalength;
  unsigned fIndexdeltalength, fIndexlength, fInterleaving;
  unsigned fMaxdisplacement, fObjecttype;
  unsigned fOctetalign, fProfile_level_id, fRobustsorting;
  unsigned fSizelength, fStreamstateindication, fStreamtype;
  Boolean fCpresent, fRandomaccessindication;
  char *fConfig, *fMode, *fSpropParameterSets;

  double fPlayEndTime;
  unsigned short fVideoWidth, fVideoHeight;
  unsigned fVideoFPS;
  unsigned fNumChannels;
  float fScale;

  // RTP and RTCP have a socket each. RTCP therefore gets its own reader, and its reports do not
  // mix with the media packets.
  Groupsock* fRTPSocket;
  Groupsock* fRTCPSocket;
  RTPSource* fRTPSource;
  RTCPInstance* fRTCPInstance;
  // The end of the chain that a reader should use: the payload source or the outermost filter
  // around it.
  FramedSource* fReadSource;
};
