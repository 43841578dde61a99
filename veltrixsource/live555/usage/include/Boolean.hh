#pragma once
// The media layer's boolean type: an unsigned char so records and callbacks keep their size.
typedef unsigned char Boolean;
#ifndef False
const Boolean False = 0;
#endif
#ifndef True
const Boolean True = 1;
#endif
