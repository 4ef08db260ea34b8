/*
 * The filter interface between an image-editing host and the Vexolite filter module.
 *
 * This is a plain C ABI of our own: the host fills a FilterRecord, loads the module with
 * dlopen, finds the entry point named by the module's plug-in property list, and calls it
 * once per selector. Field names follow the conventions that filter developers know
 * (filterRect, advanceState, descriptorParameters, ...); layouts are ours.
 *
 * Rectangles are top, left, bottom, right. Sixteen-bit samples travel in the host's range
 * 0..32768. Every procedure is called on the thread that called the entry point.
 */
#ifndef HOSTKIT_FILTER_ABI_H
#define HOSTKIT_FILTER_ABI_H

#include <stdbool.h>
#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

typedef int16_t HostError;

/* Result codes the host and the filter exchange in the result cell. */
enum {
    kHostNoErr = 0,
    kHostUnknownErr = -20,
    kHostParamErr = -50,
    kHostMemFullErr = -108,
    kHostUserCanceledErr = -128,
    kHostBadParameterErr = -148,
    kHostInternalErr = -1715,
    kHostBadHandlesErr = -30100,
    kHostInsufficientErr = -30900,
    kHostCannotConvertErr = -30905
};

/* Selectors passed to the entry point. */
enum {
    kFilterSelectorAbout = 0,
    kFilterSelectorParameters = 1,
    kFilterSelectorPrepare = 2,
    kFilterSelectorStart = 3,
    kFilterSelectorContinue = 4,
    kFilterSelectorFinish = 5
};

/* Host image modes. */
enum {
    plugInModeBitmap = 0,
    plugInModeGrayScale = 1,
    plugInModeIndexedColor = 2,
    plugInModeRGBColor = 3,
    plugInModeCMYKColor = 4,
    plugInModeHSLColor = 5,
    plugInModeHSBColor = 6,
    plugInModeMultichannel = 7,
    plugInModeDuotone = 8,
    plugInModeLabColor = 9,
    plugInModeGray16 = 10,
    plugInModeRGB48 = 11,
    plugInModeLab48 = 12,
    plugInModeCMYK64 = 13,
    plugInModeDeepMultichannel = 14,
    plugInModeDuotone16 = 15,
    plugInModeRGB96 = 16,
    plugInModeGray32 = 17
};

/* Values of DescriptorParameters.playInfo. */
enum { kPlayDontDisplay = 0, kPlayDisplay = 1, kPlaySilent = 2 };

/* Four-character codes, written 'abcd' in C. */
typedef uint32_t HostKey;
typedef uint32_t HostType;
typedef uint32_t HostUnit;
typedef uint32_t HostEnum;

typedef struct HostRect16 { int16_t top, left, bottom, right; } HostRect16;
typedef struct HostRect32 { int32_t top, left, bottom, right; } HostRect32;

/* Relocatable memory owned by the host. */
typedef struct HostHandleRecord *HostHandle;

typedef struct HandleProcs {
    int16_t handleProcsVersion;
    int16_t numHandleProcs;
    HostHandle (*newProc)(int32_t size);
    void (*disposeProc)(HostHandle h);
    int32_t (*getSizeProc)(HostHandle h);
    HostError (*setSizeProc)(HostHandle h, int32_t newSize);
    void *(*lockProc)(HostHandle h, bool moveHigh);
    void (*unlockProc)(HostHandle h);
} HandleProcs;

/* Large-document coordinates. */
typedef struct BigDocumentData {
    int32_t PluginUsing32BitCoordinates;
    HostRect32 filterRect32;
    HostRect32 inRect32;
    HostRect32 outRect32;
    HostRect32 maskRect32;
} BigDocumentData;

/* The host window; on this platform an X11 window id, or 0 when the host has none. */
typedef struct PlatformData {
    intptr_t hwnd;
} PlatformData;

/* A description of the whole document the filter works on. */
typedef struct DocumentDescription {
    int32_t width;
    int32_t height;
    int32_t depth;      /* bits per channel */
    int32_t imageMode;  /* host image mode */
} DocumentDescription;

/* ---- Scripting descriptors ---------------------------------------------------------------- */

typedef struct ReadDescriptorRecord *ReadDescriptorToken;
typedef struct WriteDescriptorRecord *WriteDescriptorToken;

typedef struct ReadDescriptorProcs {
    int16_t readDescriptorProcsVersion;
    int16_t numReadDescriptorProcs;
    ReadDescriptorToken (*openReadDescriptorProc)(HostHandle descriptor, const HostKey *keyArray);
    HostError (*closeReadDescriptorProc)(ReadDescriptorToken token);
    bool (*getKeyProc)(ReadDescriptorToken token, HostKey *key, HostType *type, int32_t *flags);
    HostError (*getIntegerProc)(ReadDescriptorToken token, int32_t *value);
    HostError (*getFloatProc)(ReadDescriptorToken token, double *value);
    HostError (*getUnitFloatProc)(ReadDescriptorToken token, HostUnit *unit, double *value);
    HostError (*getBooleanProc)(ReadDescriptorToken token, bool *value);
    HostError (*getEnumeratedProc)(ReadDescriptorToken token, HostEnum *value);
} ReadDescriptorProcs;

typedef struct WriteDescriptorProcs {
    int16_t writeDescriptorProcsVersion;
    int16_t numWriteDescriptorProcs;
    WriteDescriptorToken (*openWriteDescriptorProc)(void);
    HostError (*closeWriteDescriptorProc)(WriteDescriptorToken token, HostHandle *newDescriptor);
    HostError (*putIntegerProc)(WriteDescriptorToken token, HostKey key, int32_t value);
    HostError (*putFloatProc)(WriteDescriptorToken token, HostKey key, const double *value);
    HostError (*putUnitFloatProc)(WriteDescriptorToken token, HostKey key, HostUnit unit,
                                  const double *value);
    HostError (*putBooleanProc)(WriteDescriptorToken token, HostKey key, bool value);
    HostError (*putEnumeratedProc)(WriteDescriptorToken token, HostKey key, HostType type,
                                   HostEnum value);
} WriteDescriptorProcs;

typedef struct DescriptorParameters {
    int16_t descriptorParametersVersion;
    int16_t playInfo;
    int16_t recordInfo;
    HostHandle descriptor;
    WriteDescriptorProcs *writeDescriptorProcs;
    ReadDescriptorProcs *readDescriptorProcs;
} DescriptorParameters;

/* ---- Host suites ---------------------------------------------------------------------------- */

typedef struct BasicSuite {
    int32_t (*AcquireSuite)(const char *name, int32_t version, const void **suite);
    int32_t (*ReleaseSuite)(const char *name, int32_t version);
} BasicSuite;

#define kHostPropertySuiteName "Photoshop Property Suite for Plug-ins"
#define kHostErrorSuiteName "Photoshop Error Suite for Plug-ins"
#define kHostDescriptorRegistrySuiteName "61e608b0-40fd-11d1-8da3-00c04fd5f7ee"
#define kHostActionDescriptorSuiteName "df135115-c769-11d0-8079-00c04fd7ec47"

typedef struct PropertySuite {
    HostError (*getPropertyProc)(uint32_t signature, uint32_t key, int32_t index,
                                 intptr_t *simpleProperty, HostHandle *complexProperty);
    HostError (*setPropertyProc)(uint32_t signature, uint32_t key, int32_t index,
                                 intptr_t simpleProperty, HostHandle complexProperty);
} PropertySuite;

typedef struct ErrorSuite {
    int32_t (*SetErrorFromPString)(const unsigned char *errorString);
    int32_t (*SetErrorFromCString)(const char *errorString);
} ErrorSuite;

/* An action descriptor held by the host: keyed values, here only raw data blocks. */
typedef struct ActionDescriptorRecord *ActionDescriptor;

typedef struct ActionDescriptorSuite {
    int32_t (*Make)(ActionDescriptor *descriptor);
    int32_t (*Free)(ActionDescriptor descriptor);
    int32_t (*HasKey)(ActionDescriptor descriptor, HostKey key, bool *hasKey);
    int32_t (*PutData)(ActionDescriptor descriptor, HostKey key, int32_t length, const void *data);
    int32_t (*GetDataLength)(ActionDescriptor descriptor, HostKey key, int32_t *length);
    int32_t (*GetData)(ActionDescriptor descriptor, HostKey key, void *data);
} ActionDescriptorSuite;

/* The host keeps registered descriptors while it runs (persistent ones across runs). Get hands
 * the caller a descriptor of its own, which it frees with the action descriptor suite. */
typedef struct DescriptorRegistrySuite {
    int32_t (*Register)(const char *key, ActionDescriptor descriptor, bool isPersistent);
    int32_t (*Erase)(const char *key);
    int32_t (*Get)(const char *key, ActionDescriptor *descriptor);
} DescriptorRegistrySuite;

/* ---- The filter record ---------------------------------------------------------------------- */

typedef struct FilterRecord {
    int32_t serialNumber;
    bool (*abortProc)(void);
    void (*progressProc)(int32_t done, int32_t total);
    HostHandle parameters;

    int16_t planes;
    HostRect16 filterRect;
    int32_t maxSpace;
    int32_t bufferSpace;

    HostRect16 inRect;
    int16_t inLoPlane, inHiPlane;
    HostRect16 outRect;
    int16_t outLoPlane, outHiPlane;

    void *inData;
    int32_t inRowBytes;
    void *outData;
    int32_t outRowBytes;

    bool haveMask;
    HostRect16 maskRect;
    void *maskData;
    int32_t maskRowBytes;

    HostError (*advanceState)(void);
    HandleProcs *handleProcs;
    PlatformData *platformData;

    int16_t imageMode;
    int32_t inputRate;   /* 16.16 fixed point */
    int32_t maskRate;
    int16_t inputPadding;
    int16_t maskPadding;

    int16_t inTileWidth, inTileHeight;
    int16_t inLayerPlanes;
    int16_t inTransparencyMask;

    DescriptorParameters *descriptorParameters;
    unsigned char *errorString; /* 256 bytes: a length byte, then the text */
    BasicSuite *sSPBasic;
    BigDocumentData *bigDocumentData;

    HostHandle iCCprofileData; /* the document's ICC profile, or null */
    int32_t iCCprofileSize;

    const DocumentDescription *documentInfo;
    const char *hostProgramPath; /* the host's executable; null means the running program */
} FilterRecord;

/* The record passed with the About selector. */
typedef struct AboutRecord {
    PlatformData *platformData;
    BasicSuite *sSPBasic;
} AboutRecord;

/* The entry point: void PluginMain(int16_t selector, void *record, intptr_t *data, int16_t *result). */
typedef void (*FilterEntryProc)(int16_t selector, void *record, intptr_t *data, int16_t *result);

/* Exported data symbols through which a host reads the module's resources. */
#define kFilterPiplSymbol "PluginPIPL"
#define kFilterPiplSizeSymbol "PluginPIPLSize"
#define kFilterAeteSymbol "PluginAETE"
#define kFilterAeteSizeSymbol "PluginAETESize"

/* The limits of one scripted setting, in the values its descriptor carries (angles in degrees,
 * not tenths): what a host shows beside the terminology, which names no units or ranges. */
typedef struct ScriptParameterLimits {
    HostKey key;
    HostUnit unit;   /* 0: none */
    double minimum;
    double maximum;
    double defaultValue;
    int32_t decimals; /* digits after the point that the setting resolves */
} ScriptParameterLimits;
#define kFilterParameterLimitsSymbol "PluginParameterLimits"
#define kFilterParameterLimitsCountSymbol "PluginParameterLimitsCount"

#ifdef __cplusplus
}
#endif

#endif /* HOSTKIT_FILTER_ABI_H */
