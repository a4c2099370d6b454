// Every text the JPEG writer and reader report, listed once. Each is the system's own text,
// matched byte for byte by the programs and logs that read these reports; the ones marked
// "as it stands" carry a spelling or a blank that looks like a slip and is not one: keep them
// so.
#pragma once

// ---- writer: names it reports under ----
inline constexpr char JpegNameWriter[] = "ImageWriteFile_JPG";
inline constexpr char JpegNameColourTable[] = "rgb_ycc_init";
inline constexpr char JpegNameQuantTable[] = "j_add_quant_table";
inline constexpr char JpegNameHuffTables[] = "JpegStdHuffTables";
inline constexpr char JpegNameDownsample[] = "JpegSetDownSample";

// ---- writer: texts ----
inline constexpr char JpegTextFileFailed[] =  // path, phrase, the system's reason
    "ImageWriteFile_JPG: file=%s %s%s";
inline constexpr char JpegTextOnRenaming[] = "beim Umbenennen|on renaming";
inline constexpr char JpegTextBits[] = "JpegWrite: bits";
inline constexpr char JpegTextInputColourSpace[] = "input colorspace";
inline constexpr char JpegTextJpegColourSpace[] = "JPEG colorspace";
inline constexpr char JpegTextColourConversion[] = "Color conversion ";  // as it stands: blank
inline constexpr char JpegTextDownsampling[] = "downsampling type";
inline constexpr char JpegTextSamplingTooLarge[] =
    "JpegWrite: Sampling factors too large for interleaved scan";
inline constexpr char JpegTextDimensionOverflow[] = "JpegWrite: image dimension overflow";
inline constexpr char JpegTextWriteError[] = "JpegWrite: Output file write error";
inline constexpr char JpegTextWriteErrorFile[] =  // path, reason
    "JpegWrite: file=%s Output file write error%s";
inline constexpr char JpegTextWriteErrorReason[] = "JpegWrite: Output file write error%s";
inline constexpr char JpegTextUndefinedHuffWrite[] = "JpegWrite: Use of undefined Huffman table";
inline constexpr char JpegTextHuffNotDefined[] = "JpegWrite: Huffman table not defined";
inline constexpr char JpegTextMissingCode[] = "JpegWrite: Missing Huffman code table entry";
inline constexpr char JpegTextTablesTooCoarse[] =  // a warning, German|English
    "QuantTables zu grob f\xFCr baseline JPEG|QuantTables too coarse for baseline JPEG";

// ---- reader: names it reports under ----
inline constexpr char JpegNameReader[] = "JPEG";  // memory shortages
inline constexpr char JpegNameHeader[] = "JpegHeader";
inline constexpr char JpegNameCreate[] = "ImageCreateFile_JPG";
inline constexpr char JpegNameRetChr[] = "JpegRetChr";
inline constexpr char JpegNameFileHeader[] = "JpegReadFileHeader";
inline constexpr char JpegNameSof[] = "JpegRead_sof";
inline constexpr char JpegNameRead[] = "JpegRead";
inline constexpr char JpegNameReadSampling[] = "JegRead";  // as it stands: "Jeg"
inline constexpr char JpegNameController[] = "JpegReadController";

// ---- reader: texts ----
inline constexpr char JpegTextOpenInput[] =  // path, phrase, the system's reason
    "ImageCreateFile_JPG: file=%s %s%s";
inline constexpr char JpegTextEmptyFile[] = "Empty JPEG file";
inline constexpr char JpegTextUnexpectedEof[] = "unexpected EOF";
inline constexpr char JpegTextNotJpeg[] = "Not a JPEG file";
inline constexpr char JpegTextUnsupportedSof[] = "Unsupported SOF marker";
inline constexpr char JpegTextEmptyImage[] = "Empty JPEG image (DNL not supported)";
inline constexpr char JpegTextPrecision[] = "Unsupported JPEG data precision";
inline constexpr char JpegTextBogusSofLength[] = "Bogus SOF length";
inline constexpr char JpegTextComponentCount[] = "ComponentCount > max";
inline constexpr char JpegTextSamplingCount[] = "SamplingFactorCount > max";
inline constexpr char JpegTextBogusTableNumber[] = "Bogus table number";  // SOF: bare
inline constexpr char JpegTextSofDimension[] = "image dimension overflow";
inline constexpr char JpegTextExtraneousBytes[] =  // count, marker
    "JpegReadNextMarker: Corrupt JPEG data: %hd extraneous bytes before marker 0x%02hx";
inline constexpr char JpegTextMarkerLength[] = "JPEG: Bogus marker length";
inline constexpr char JpegTextPushBack[] = "JPEG: input push-back overflow";
inline constexpr char JpegTextUnexpectedDac[] = "JpegProcessTables: Unexpected M_DAC marker";
inline constexpr char JpegTextUnexpectedTableMarker[] = "JpegProcessTables: Unexpected marker";
inline constexpr char JpegTextBogusDhtCounts[] = "JPEG: Bogus DHT counts";
inline constexpr char JpegTextBogusDhtIndex[] = "JPEG: Bogus DHT index";
inline constexpr char JpegTextBogusDqtNumber[] = "JPEG: Bogus table number";
inline constexpr char JpegTextBogusDri[] = "JPEG: Bogus length in DRI";
inline constexpr char JpegTextBogusSos[] = "JPEG: Bogus SOS length";
inline constexpr char JpegTextSosComponent[] = "JPEG: Invalid component number in SOS";
inline constexpr char JpegTextUnexpectedMarker[] = "JpegRead: Unexpected marker 0x%02hx";  // code
inline constexpr char JpegTextUndefinedQuant[] = "JpegRead: Use of undefined quantization table";
inline constexpr char JpegTextColourConversionRead[] = "JPEG: ColorConversion";
inline constexpr char JpegTextUpsampling[] = "JPEG: Upsampling";
inline constexpr char JpegTextUndefinedHuffRead[] = "JpegRead: Use of undefined Huffman table";
inline constexpr char JpegTextPrematureEnd[] = "JPEG: premature end of data segment";
inline constexpr char JpegTextBadCode[] = "JPEG: Corrupt data, bad Huffman code";
inline constexpr char JpegTextRestartExtraneous[] =
    "JPEG: Corrupt data: extraneous bytes before marker";
inline constexpr char JpegTextWrongRestart[] =  // marker, expected number
    "Corrupt JPEG data: found 0x%02hx marker instead of RST%hd";
inline constexpr char JpegTextMoreScans[] = "Didn't expect more than one scan";
