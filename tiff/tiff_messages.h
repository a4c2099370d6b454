// Every text the TIFF writer, its buffered output and the TIFF reader report, listed once. Each
// is the system's own text, matched byte for byte by the programs and logs that read these
// reports; the ones marked "as it stands" carry a spelling that looks like a slip and is not
// one: keep them so. A trailing %s after a phrase takes FileErrorSuffix (the system's reason).
#pragma once

// ---- writer: names it reports under ----
inline constexpr char TiffNameWriter[] = "ImageWriteFile_TIF";  // null image or path, memory

// ---- writer: texts ----
inline constexpr char TiffTextWriterBits[] = "ImageWriteFile_TIF: bits=%d %s";  // "not supported"
inline constexpr char TiffTextWriterRecord[] = "ImageWriteFile_TIF: %s";        // "not consistent"
// Code asked for, "not supported"; as it stands: "Tiff".
inline constexpr char TiffTextNoEncoder[] = "ImageWriteFile_Tiff: Compression=%hd %s";
// "not implemented"; as it stands: "TIFF" and no colon.
inline constexpr char TiffTextNoEncoder5[] = "ImageWriteFile_TIFF Compression=5 %s";
// Path, "on opening", "on writing" or TiffTextOnRenaming, reason; as it stands: no "_TIF".
inline constexpr char TiffTextWriterFile[] = "ImageWriteFile: file=%s %s%s";
inline constexpr char TiffTextOnRenaming[] = "beim Umbenennen|on renaming";

// ---- buffered output: names a failed write reports under ----
inline constexpr char TiffNameFlush[] = "FileWriteBufferFlush";
inline constexpr char TiffNamePutByte[] = "FileWriteBufferPutByte";
inline constexpr char TiffNameWrite[] = "FileWriteBufferWrite";
inline constexpr char TiffNameSeek[] = "FileWriteBufferSeek";

// ---- buffered output: texts ----
inline constexpr char TiffTextWriteFailed[] = "%s: file=%s %s%s";  // name, path, "on writing"
inline constexpr char TiffTextWriteFailedNoPath[] = "%s: %s%s";    // name, "on writing"

// ---- reader: names it reports under ----
inline constexpr char TiffNameReader[] = "ImageReadFile_TIF";  // a directory out of reach
inline constexpr char TiffNameEntry[] = "TiffReadEntry";       // memory
inline constexpr char TiffNameRows[] = "TiffFindRowCall";      // memory
inline constexpr char TiffNameCreate[] = "ImageCreateTiff";    // memory, pixel limit

// ---- reader: texts ----
inline constexpr char TiffTextOpenInput[] = "ImageReadFile_TIF: file=%s %s%s";  // "on opening"
inline constexpr char TiffTextNotTiff[] =                                       // path, path
    "ImageReadFile_TIF: file=%s kein TIFF|ImageReadFile_TIF: file=%s not a TIFF file";
inline constexpr char TiffTextBigTiff[] = "ImageReadFile_TIF: file=%s BigTIFF %s";  // path, phrase
inline constexpr char TiffTextNoImage[] =                                           // path, path
    "ImageReadFile_TIF: file=%s kein Bild|ImageReadFile_TIF: file=%s no image";
// A field and its value, then "out of range" or "not supported".
inline constexpr char TiffTextField[] = "ImageReadFile_TIF: %s=%u %s";
// Two fields that do not fit together, then "not consistent".
inline constexpr char TiffTextMismatch[] = "ImageReadFile_TIF: %s=%u %s=%u %s";
inline constexpr char TiffTextMissing[] = "ImageReadFile_TIF: %s %s";   // tag, "is missing"
inline constexpr char TiffTextTiles[] = "ImageReadFile_TIF: tiles %s";  // "not supported"
inline constexpr char TiffTextStripBytes[] =  // strip, its count, "out of range"
    "ImageReadFile_TIF: strip=%u StripByteCounts=%u %s";
inline constexpr char TiffTextReaderBits[] = "ImageReadFile_TIF: bits=%hu";
inline constexpr char TiffTextRows[] = "ImageReadFile_TIF: row=%d %s";  // "on reading"
// The code as the file has it: a SHORT, so PackBits is 32773.
inline constexpr char TiffTextCompression[] = "ImageCreateTiff: compression=%hu";

// ---- reader: the fields and tags the texts above name ----
inline constexpr char TiffFieldBits[] = "bits";
inline constexpr char TiffFieldColorMap[] = "ColorMap";
inline constexpr char TiffFieldCount[] = "count";
inline constexpr char TiffFieldDirectory[] = "directory";
inline constexpr char TiffFieldEntry[] = "entry";
inline constexpr char TiffFieldFillOrder[] = "fillorder";
inline constexpr char TiffFieldLength[] = "length";
inline constexpr char TiffFieldPhotometric[] = "photometric";
inline constexpr char TiffFieldPlanar[] = "planar";
inline constexpr char TiffFieldSampleFormat[] = "sampleformat";
inline constexpr char TiffFieldSamples[] = "samples";
inline constexpr char TiffFieldStrip[] = "strip";
inline constexpr char TiffFieldStripByteCounts[] = "StripByteCounts";
inline constexpr char TiffFieldStripOffsets[] = "StripOffsets";
inline constexpr char TiffFieldStrips[] = "strips";
inline constexpr char TiffFieldTag[] = "tag";
inline constexpr char TiffFieldWidth[] = "width";
