#pragma once
// Where the HTTP client's traces go (null: dropped). Traces carry host names
// and status codes, never credentials.
typedef void W3TraceFunc(char const* text);
void setW3TraceFunc(W3TraceFunc* func);
void w3Trace(char const* text);
