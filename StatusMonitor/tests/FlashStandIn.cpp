// The code of the stand-in Flash control files: none is run, only their version records are read.
int FlashStandInMarker = 0;
