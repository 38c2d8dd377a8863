/* Schema-driven XML reader on expat: a table of rows maps elements and
 * attributes to fields of plain C records that the reader allocates and owns. */
#pragma once

#include <stddef.h>
#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

/* Result codes (the general ones are in SysUtility.h). */
#define XMLREADER_E_PARSER_CREATE ((int32_t)0x80350001)
#define XMLREADER_E_PARSE ((int32_t)0x80350002)
#define XMLREADER_E_RESET ((int32_t)0x80350003)
#define XMLREADER_E_SCHEMA ((int32_t)0x80350004)
#define XMLREADER_E_SYNTAX ((int32_t)0x80350005)
#define XMLREADER_E_NO_ELEMENTS ((int32_t)0x80350006)
#define XMLREADER_E_INVALID_TOKEN ((int32_t)0x80350007)
#define XMLREADER_E_UNCLOSED_TOKEN ((int32_t)0x80350008)
#define XMLREADER_E_TAG_MISMATCH ((int32_t)0x80350009)
#define XMLREADER_E_DUPLICATE_ATTRIBUTE ((int32_t)0x8035000a)

#define XMLREADER_MAGIC 0x75013500u

/* Row flags: relation (bits 12-15), text form (8-11), type (4-7), value kind (0-3). */
#define XML_REL_MASK 0xf000u
#define XML_REL_END 0x0000u
#define XML_REL_ROOT 0x1000u
#define XML_REL_SIBLING 0x2000u
#define XML_REL_CHILD 0x3000u
#define XML_REL_UP 0x4000u
#define XML_REL_ATTRIBUTE 0x5000u

#define XML_FORM_MASK 0x0f00u
#define XML_FORM_TEXT 0x0100u
#define XML_FORM_HEX 0x0200u
#define XML_FORM_BASE64 0x0300u

#define XML_TYPE_MASK 0x00f0u
#define XML_TYPE_INT32 0x0010u
#define XML_TYPE_INT 0x0020u
#define XML_TYPE_INT64 0x0030u
#define XML_TYPE_BOOL 0x0040u
#define XML_TYPE_BYTE 0x0050u
#define XML_TYPE_BYTES 0x0060u /* u32 count at offset - 4, pointer at offset */
#define XML_TYPE_DOUBLE 0x0070u
#define XML_TYPE_STRING 0x0080u
#define XML_TYPE_RECORD 0x00a0u

#define XML_KIND_MASK 0x000fu
#define XML_KIND_IGNORED 0x0001u
#define XML_KIND_VALUE 0x0002u
#define XML_KIND_REPEATED 0x0003u /* u32 count at offset - 4, item array at offset */
#define XML_KIND_EXTENT 0x0004u
#define XML_KIND_VALUE_EXTENT 0x0005u /* extent at offset - 16 */

/* Error callback codes. */
#define XML_CB_TOO_FEW 1
#define XML_CB_TOO_MANY 2
#define XML_CB_UNKNOWN_ELEMENT 3
#define XML_CB_HEX_ODD 4
#define XML_CB_HEX_BAD 5
#define XML_CB_BASE64_LENGTH 6
#define XML_CB_BASE64_BAD 7
#define XML_CB_NO_MEMORY 8

/* Called with the callback context, a code above and the element or
 * attribute name; the result is not used. */
typedef int (*XmlReaderErrorCallback)(void* context, int32_t code, const char* name);

typedef struct XmlSchemaEntry {
    uint32_t flags;
    const char* name;
    uint32_t offset;
    uint32_t size;
    int32_t min; /* -1: no bound */
    int32_t max; /* -1: no bound */
    const struct XmlSchemaEntry* child;
} XmlSchemaEntry;

/* size must be sizeof(XmlReaderParams), version 1, reserved not positive. */
typedef struct XmlReaderParams {
    uint16_t size;
    uint16_t version;
    int32_t reserved;
    uint32_t unused[2];
    const XmlSchemaEntry* schema;
    const char* ignorePath;
    XmlReaderErrorCallback callback;
    void* context;
    const char* nameSpace; /* null: the built-in default */
} XmlReaderParams;

/* size must be sizeof(XmlParseInput); only the final piece may be empty. */
typedef struct XmlParseInput {
    uint16_t size;
    uint16_t unused;
    const void* data;
    uint32_t length;
    uint32_t final;
} XmlParseInput;

/* Where an element lay in the input, written into the caller's record. */
typedef struct XmlElementExtent {
    uint8_t started;
    uint8_t unused;
    uint8_t startTagLength; /* low 8 bits */
    uint8_t endTagLength;   /* low 8 bits */
    uint32_t contentLength;
    uint32_t position;
} XmlElementExtent;

#ifdef __cplusplus
static_assert(sizeof(XmlElementExtent) == 12, "extent layout is fixed");
static_assert(offsetof(XmlElementExtent, contentLength) == 4, "extent layout is fixed");
static_assert(offsetof(XmlElementExtent, position) == 8, "extent layout is fixed");
#endif

typedef struct XmlReaderHandle XmlReaderHandle;

int32_t XmlReader_Create(XmlReaderHandle** out, const XmlReaderParams* params);
int32_t XmlReader_Parse(XmlReaderHandle* reader, const XmlParseInput* input);
/* The root element's record, owned by the reader until Reset or Destroy.
 * XMLREADER_E_NO_ELEMENTS (and null) when the root element was not seen. */
int32_t XmlReader_GetResult(XmlReaderHandle* reader, void** result);
/* How many string values (elements and attributes) were longer than their
 * field and stored cut, since the last Reset. */
int32_t XmlReader_GetCutTexts(XmlReaderHandle* reader, uint32_t* count);
int32_t XmlReader_Reset(XmlReaderHandle* reader);
int32_t XmlReader_Destroy(XmlReaderHandle** reader);

#ifdef __cplusplus
}
#endif
