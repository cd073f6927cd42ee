/* kr_dircli.h: the directory client's C API (libdircli32.so); a function not declared here is not published.
 *
 * Conventions
 *  1. Every call returns a KrResult: 0 for success, else one of the KR_ERR_* codes below
 *     (KrResultText gives the text of a code). Out arguments are written only on success,
 *     unless a function says otherwise.
 *  2. Handles are opaque 32-bit numbers; 0 is never a valid handle. A context, buffer or filter
 *     handle is checked on every call: a freed, forged or foreign handle answers
 *     KR_ERR_INVALID_HANDLE, never a crash. The caller frees what it creates: KrDSFreeContext,
 *     KrDSFreeBuffer, KrDSFreeFilter. Freeing a context ends its open iterations.
 *  3. Threads: a context and the buffers used with it belong to the thread that created the
 *     context; several threads may each use their own contexts at once. A context used from
 *     another thread answers KR_ERR_INVALID_HANDLE.
 *  4. Texts are 8-bit and zero-terminated. Names are distinguished names written leaf first
 *     with "." between relative names ("CN=Pat.OU=Unit.O=Org"), counted from the context's
 *     name context (KR_CTX_NAME_CONTEXT, "[Root]" names the root of the tree). Relative names,
 *     distinguished names, layout, field type and tree names compare without regard to case
 *     and keep the case they were created with. Name outputs are caller arrays of the KR_MAX_*
 *     sizes below.
 *  5. Buffers have real capacities. A request writer that cannot fit its item answers
 *     KR_ERR_REQUEST_FULL (-304) and leaves the request as it was, so the caller may send what
 *     it has and go on in a fresh request. A result that cannot hold even its first item
 *     answers KR_ERR_RESULT_TOO_SMALL (-649); a larger buffer succeeds.
 *  6. Iteration handles (int32_t, in/out): -1 starts a listing or read. When a result buffer
 *     fills before the answer ends, the call leaves a handle other than -1 and the caller
 *     repeats the call with it to get the rest; the last part sets it back to -1. A failed
 *     call (-649 too) leaves the handle as it was, so the call may be repeated with a larger
 *     buffer. Listings of children resume after the last relative name returned, so children
 *     added or removed meanwhile are never listed twice; reads of entries and of the schema
 *     and searches resume at a position. KrDSCloseIteration abandons an iteration early.
 *  7. Result readers walk a result buffer front to back: each call takes the next item of the
 *     kind it names, passing over unread items below that kind (values below fields, fields
 *     and item lists below entries and definitions); KR_ERR_NO_MORE_ENTRIES when none is left.
 *     A count reader (KrDSGetEntryCount, KrDSGetFieldCount, KrDSGetLayoutCount) starts the
 *     walk again from the front.
 *  8. Value records (KrDSPutFieldValue, KrDSGetFieldValue) are laid out per syntax as the
 *     Kr*Record structures below. A record's pointers point into the same block: the block
 *     given to KrDSGetFieldValue must hold at least the size KrDSComputeValueSize answered.
 *  9. Every operation on a tree is one store transaction, durable when the call returns; a
 *     request that fails changes nothing. A store file written in a newer format than this
 *     client reads answers KR_ERR_CONNECTION (KrDSGetErrorDetail names both formats) and is
 *     left as it is.
 * 10. Stream handles (KrDSOpenStream) are file descriptors that the caller closes with close().
 *     A read handle holds a private copy of the content. A write handle is the writing end of
 *     a pipe: the bytes written replace the stream's content as one change once the handle
 *     (and every duplicate of it) is closed; until then readers see the old content. Any
 *     later operation on the tree in this process waits for a closed writer's change, and
 *     so does the process's exit. KrDSCloseStream closes a write handle and returns once its
 *     change is made, durable as any operation that returned, with the change's result.
 * 11. Rights: every operation is checked against the context's login. A supervisor of the
 *     tree (the entry supervisor right on "[Root]") may do everything. Any other name holds
 *     the union of the "Object ACL" grants on the entry and on its ancestors to its own name,
 *     to "[Root]" (every login) and to "[Public]" (everyone; all an anonymous context has).
 *     Protected names: "[Entry Rights]" (browse 1, add 2, delete 4, rename 8, supervisor 16),
 *     "[All Fields Rights]" or one field's name (compare 1, read 2, write 4, self 8,
 *     supervisor 32); a supervisor right implies the others, read implies compare, write
 *     self. Needed: browse to see an entry (entries without it are left out of listings,
 *     searches and walks; naming one answers KR_ERR_NO_RIGHTS); read for a field's values
 *     (fields without it are left out of a read, and a read left with none answers
 *     KR_ERR_NO_RIGHTS); write to change a field, or self to add or remove one's own name as
 *     a value; add on the parent to create; delete to remove; rename to rename; delete and add
 *     on the new parent to move; the entry supervisor right to write ACL values; tree
 *     supervisor for schema changes. Schema reads are open to everyone. A refused operation
 *     changes nothing. The tree keeps a way in: the login and the supervisor right go by
 *     distinguished name (the configuration names the login's entry, a "[Root]" grant its
 *     holder's), so removing, renaming or moving an entry that is or holds the context's
 *     login, or every supervisor named on "[Root]" whose entry has a password, answers
 *     KR_ERR_LOGIN_OR_LAST_SUPERVISOR. Store settings are integers in the store's meta table;
 *     the password back-off keys are listed with the password operations below, and
 *     "busy_timeout_ms" (default 10000, read when a connection opens) is how long an
 *     operation waits for another writer before it answers KR_ERR_STORE_BUSY.
 * 12. Call trace: when the environment variable KTR_CLIENT_TRACE names a file, every call of
 *     this API appends one line to it: the calling thread, the function, each argument by
 *     name and the result ("[4711] KrDSPutChange(context=3, buffer=5, changeType=6,
 *     fieldName="Surname") = 0"). Password arguments are always written "***". The variable
 *     is read when the library loads and again by every KrClientInit; an unset or empty
 *     variable switches the trace off. The file is created owner-only and appended to.
 */
#ifndef KR_DIRCLI_H
#define KR_DIRCLI_H

#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

#if defined(KR_DIRCLI_BUILDING)
#define KR_API __attribute__((visibility("default")))
#else
#define KR_API
#endif

typedef int32_t KrResult;
typedef uint32_t KrContextHandle;
typedef uint32_t KrBufferHandle;
typedef uint32_t KrFilterHandle;
typedef uint32_t KrConnectionHandle;

/* Result codes. The list generates the constants and KrResultText. */
#define KR_RESULT_CODES(X)                                                             \
  X(KR_OK, 0, "Success")                                                               \
  X(KR_ERR_INSUFFICIENT_MEMORY, -301, "Insufficient memory")                           \
  X(KR_ERR_INVALID_REQUEST, -303, "Invalid request or argument")                       \
  X(KR_ERR_REQUEST_FULL, -304, "Request buffer is full")                               \
  X(KR_ERR_CONFIG, -319, "Client configuration cannot be read")                        \
  X(KR_ERR_INVALID_HANDLE, -322, "Invalid, freed or foreign handle")                   \
  X(KR_ERR_UNKNOWN_TREE, -342, "Tree not configured")                                  \
  X(KR_ERR_ENTRY_NOT_FOUND, -601, "Entry not found")                                   \
  X(KR_ERR_NO_FIELD_DATA, -602, "No such stream field on the entry")                   \
  X(KR_ERR_FIELD_NOT_FOUND, -603, "Field not found")                                   \
  X(KR_ERR_LAYOUT_NOT_FOUND, -604, "Layout not found")                                 \
  X(KR_ERR_PARTITION_NOT_FOUND, -605, "Partition not found")                           \
  X(KR_ERR_ENTRY_EXISTS, -606, "Entry already exists")                                 \
  X(KR_ERR_ILLEGAL_FIELD, -608, "Field not allowed for this layout")                   \
  X(KR_ERR_MISSING_MANDATORY, -609, "Mandatory field is missing")                      \
  X(KR_ERR_ILLEGAL_NAME, -610, "Illegal name")                                         \
  X(KR_ERR_ILLEGAL_CONTAINMENT, -611, "Layout not allowed in this container")          \
  X(KR_ERR_SINGLE_VALUED, -612, "Field may have only one value")                       \
  X(KR_ERR_SYNTAX_VIOLATION, -613, "Value does not fit the field's syntax")            \
  X(KR_ERR_VALUE_EXISTS, -614, "Value already exists")                                 \
  X(KR_ERR_FIELD_EXISTS, -615, "Field or field type already exists")                   \
  X(KR_ERR_VALUE_TOO_LARGE, -616, "Value exceeds the field type's upper limit")        \
  X(KR_ERR_NOT_LEAF, -627, "Entry has subordinates")                                   \
  X(KR_ERR_MOVE_INTO_SUBTREE, -637, "Entry cannot move below itself")                  \
  X(KR_ERR_NOT_CREATABLE, -640, "Layout is not creatable")                             \
  X(KR_ERR_NOT_REMOVABLE, -643, "Layout or field type is not removable")               \
  X(KR_ERR_IN_USE, -644, "Layout or field type is in use")                             \
  X(KR_ERR_LAYOUT_EXISTS, -645, "Layout already exists")                               \
  X(KR_ERR_RESULT_TOO_SMALL, -649, "Result buffer too small")                          \
  X(KR_ERR_STORE_FAILURE, -660, "Store failure")                                       \
  X(KR_ERR_STORE_BUSY, -661, "Tree is busy: another writer holds it; try again later") \
  X(KR_ERR_DISK_FULL, -662, "No space left for the store on its disk")                 \
  X(KR_ERR_PASSWORD_TOO_LONG, -663, "Password is too long (511 bytes at most)")        \
  X(KR_ERR_ACCESS_DENIED, -669, "Access denied")                                       \
  X(KR_ERR_NO_RIGHTS, -672, "No rights")                                               \
  X(KR_ERR_PASSWORD_LOCKED, -673, "Too many wrong passwords; try again later")         \
  X(KR_ERR_LOGIN_OR_LAST_SUPERVISOR, -674,                                             \
    "Entry is or holds the current login or the tree's last supervisor")               \
  X(KR_ERR_NO_MORE_ENTRIES, -765, "No more entries")                                   \
  X(KR_ERR_CONNECTION, 34817, "Store cannot be opened")

enum {
#define KR_RESULT_ENUM(name, code, text) name = (code),
  KR_RESULT_CODES(KR_RESULT_ENUM)
#undef KR_RESULT_ENUM
};

/* Sizes of caller arrays that receive names, zero byte included. */
#define KR_MAX_DN_BYTES 1024         /* distinguished names and relative names */
#define KR_MAX_SCHEMA_NAME_BYTES 128 /* layout, field type and item names */
#define KR_MAX_TREE_NAME_BYTES 64
#define KR_MAX_BUFFER_BYTES (16u * 1024u * 1024u)

/* Context keys (KrDSGetContextValue / KrDSSetContextValue). */
#define KR_CTX_FLAGS 1        /* uint32_t; bit 0 follows aliases */
#define KR_CTX_NAME_CONTEXT 3 /* char[KR_MAX_DN_BYTES]; "[Root]" by default */
#define KR_CTX_TREE 11        /* char[KR_MAX_TREE_NAME_BYTES]; the configured default tree */
#define KR_CTX_FLAG_DEREF_ALIASES 1u

/* Buffer operations (KrDSInitBuffer). */
#define KR_OP_READ 3
#define KR_OP_SEARCH 6
#define KR_OP_ADD_ENTRY 7
#define KR_OP_MODIFY_ENTRY 9
#define KR_OP_DEFINE_LAYOUT 14
#define KR_OP_READ_SCHEMA_DEFS 15 /* layouts (KrDSPutItem) or field types (KrDSPutItem) */
#define KR_OP_ADD_OPTIONAL_FIELDS 16
#define KR_OP_SEARCH_FILTER 28

/* Change types (KrDSPutChange). */
#define KR_CHANGE_ADD_VALUE 2    /* add a value; the value must not be present */
#define KR_CHANGE_REMOVE_VALUE 3 /* remove a value; it must be present */
#define KR_CHANGE_ADD_EXTRA 4    /* add a value beside the present ones; present = no-op */
#define KR_CHANGE_CLEAR_FIELD 6  /* remove every value of the field */

/* Read information types. */
#define KR_INFO_NAMES 0        /* KrDSReadEntry: field names only */
#define KR_INFO_NAMES_VALUES 1 /* KrDSReadEntry: field names and values */
#define KR_SCHEMA_INFO_NAMES 0 /* schema reads: names (records come too) */
#define KR_SCHEMA_INFO_DEFS 1  /* schema reads: names and definition records */
#define KR_SCHEMA_INFO_LISTS 2 /* layouts: names, records and the five item lists */
#define KR_SCHEMA_INFO_NAMES_DEFS \
  3 /* layouts: names and records, as 1; lists only come with 2,
                                       so a list of every layout never outgrows its buffer */

/* Iteration kinds (KrDSCloseIteration): listings, reads of entries and schema reads are
 * KR_ITER_LIST; searches KR_ITER_SEARCH. Kind 0 closes either. And search scopes. */
#define KR_ITER_LIST 5
#define KR_ITER_SEARCH 6
#define KR_SCOPE_SUBORDINATES 1
#define KR_SCOPE_SUBTREE 2

/* Stream open flags. */
#define KR_STREAM_READ 1
#define KR_STREAM_WRITE 2

/* Filter tokens (KrDSAddFilterToken). */
#define KR_FTOK_END 0
#define KR_FTOK_OR 1
#define KR_FTOK_AND 2
#define KR_FTOK_VALUE 6 /* value: text, compared by the field's matching rule */
#define KR_FTOK_EQUALS 7
#define KR_FTOK_FIELD 14       /* value: field name; with syntax, or a pattern with "*" */
#define KR_FTOK_RDN 16         /* the relative name of the entry, as a field */
#define KR_FTOK_BASE_LAYOUT 17 /* the base layout of the entry, as a field */

/* Syntax ids. */
enum {
  KR_SYN_UNKNOWN = 0,
  KR_SYN_DIST_NAME,
  KR_SYN_CE_STRING,
  KR_SYN_CI_STRING,
  KR_SYN_PR_STRING,
  KR_SYN_NU_STRING,
  KR_SYN_CI_LIST,
  KR_SYN_BOOLEAN,
  KR_SYN_INTEGER,
  KR_SYN_OCTET_STRING,
  KR_SYN_TEL_NUMBER,
  KR_SYN_FAX_NUMBER,
  KR_SYN_NET_ADDRESS,
  KR_SYN_OCTET_LIST,
  KR_SYN_EMAIL_ADDRESS,
  KR_SYN_PATH,
  KR_SYN_REPLICA_POINTER,
  KR_SYN_OBJECT_ACL,
  KR_SYN_PO_ADDRESS,
  KR_SYN_TIMESTAMP,
  KR_SYN_CLASS_NAME,
  KR_SYN_STREAM,
  KR_SYN_COUNTER,
  KR_SYN_BACK_LINK,
  KR_SYN_TIME,
  KR_SYN_TYPED_NAME,
  KR_SYN_HOLD,
  KR_SYN_INTERVAL
};

/* Entry information flags and record. */
#define KR_ENTRY_ALIAS 1u
#define KR_ENTRY_PARTITION_ROOT 2u
#define KR_ENTRY_CONTAINER 4u

typedef struct KrEntryInfo {
  uint32_t flags;
  uint32_t subordinateCount;
  uint32_t modificationTime; /* seconds since 1970-01-01 00:00:00 UTC */
  char baseLayout[KR_MAX_SCHEMA_NAME_BYTES];
} KrEntryInfo;

/* Schema definition records: 40 bytes for a layout, 52 for a field type. */
#define KR_LAYOUT_CONTAINER 1u
#define KR_LAYOUT_CREATABLE 2u
#define KR_LAYOUT_NOT_REMOVABLE 4u
#define KR_FIELD_SINGLE_VALUED 1u
#define KR_FIELD_NOT_REMOVABLE 4u

typedef struct KrLayoutDefRecord {
  uint32_t flags;
  uint32_t reserved[9];
} KrLayoutDefRecord;

typedef struct KrFieldTypeDefRecord {
  uint32_t flags;
  uint32_t syntax;
  uint32_t lowerLimit;
  uint32_t upperLimit; /* 0xFFFFFFFF when the field type has no limit */
  uint32_t reserved[9];
} KrFieldTypeDefRecord;

/* Value records per syntax. Syntaxes 1-5, 10 and 20 are the zero-terminated text itself;
 * 7 is one byte (0 or 1); 8, 22, 24 (seconds) and 27 one uint32_t. */
typedef struct KrCaseIgnoreListRecord {
  struct KrCaseIgnoreListRecord* next; /* null at the end */
  char* item;
} KrCaseIgnoreListRecord; /* 6 */
typedef struct KrOctetStringRecord {
  uint32_t length;
  uint8_t* data;
} KrOctetStringRecord; /* 9 */
typedef struct KrFaxNumberRecord {
  char* number;
  uint32_t bitCount;
  uint8_t* bits;     /* (bitCount + 7) / 8 bytes */
} KrFaxNumberRecord; /* 11 */
typedef struct KrNetAddressRecord {
  uint32_t type;
  uint32_t length;
  uint8_t* data;
} KrNetAddressRecord; /* 12 */
typedef struct KrOctetListRecord {
  struct KrOctetListRecord* next;
  uint32_t length;
  uint8_t* data;
} KrOctetListRecord; /* 13 */
typedef struct KrEMailAddressRecord {
  uint32_t type;
  char* address;
} KrEMailAddressRecord; /* 14 */
typedef struct KrPathRecord {
  uint32_t nameSpaceType;
  char* volumeName;
  char* path;
} KrPathRecord; /* 15 */
typedef struct KrReplicaPointerRecord {
  char* serverName;
  uint32_t replicaType;
  uint32_t replicaNumber;
  uint32_t count;
} KrReplicaPointerRecord; /* 16 */
typedef struct KrObjectACLRecord {
  char* protectedFieldName;
  char* subjectName;
  uint32_t privileges;
} KrObjectACLRecord; /* 17 */
typedef struct KrPostalAddressRecord {
  char* lines[6];
} KrPostalAddressRecord; /* 18 */
typedef struct KrTimeStampRecord {
  uint32_t wholeSeconds;
  uint32_t eventID;
} KrTimeStampRecord; /* 19 */
typedef struct KrStreamRecord {
  uint32_t reserved[2];
} KrStreamRecord; /* 21: zero; content via KrDSOpenStream */
typedef struct KrBackLinkRecord {
  uint32_t remoteID;
  char* objectName;
} KrBackLinkRecord; /* 23 */
typedef struct KrTypedNameRecord {
  char* objectName;
  uint32_t level;
  uint32_t interval;
} KrTypedNameRecord; /* 25 */
typedef struct KrHoldRecord {
  char* objectName;
  uint32_t amount;
} KrHoldRecord; /* 26 */

/* in result_codes.cpp */
#define KR_UNKNOWN_RESULT_TEXT "Unknown result"
/* The static text of a code of the list above; KR_UNKNOWN_RESULT_TEXT for any other. */
KR_API const char* KrResultText(KrResult code);

/* in client.cpp: start, trees, login */
/* both null; also reads KTR_CLIENT_TRACE again (convention 12) */
KR_API KrResult KrClientInit(void* reserved1, void* reserved2);
KR_API KrResult KrGetConnectionHandle(KrConnectionHandle* handle);
/* Trees whose names match pattern ("*" and "?" wildcards, any case), one per call from
 * *scanIndex 0 upwards; KR_ERR_NO_MORE_ENTRIES after the last. */
KR_API KrResult KrDSScanTrees(KrContextHandle context, KrConnectionHandle connection,
                              const char* pattern, uint32_t* scanIndex,
                              char treeName[KR_MAX_TREE_NAME_BYTES]);
/* The distinguished name logged in to the context's tree, or "[Public]" without a login. */
KR_API KrResult KrDSWhoAmI(KrContextHandle context, char name[KR_MAX_DN_BYTES]);
/* The one-line reason why the last call on this context failed ("" after a success); cut to
 * size; never holds a secret. */
KR_API KrResult KrDSGetErrorDetail(KrContextHandle context, char* text, uint32_t size);

/* in context.cpp. Creating a context reads the configuration (a change of the file is seen by
 * the next context) and touches no store: the tree is opened by the first call that needs it. */
KR_API KrResult KrDSCreateContext(KrContextHandle* context);
KR_API KrResult KrDSFreeContext(KrContextHandle context);
KR_API KrResult KrDSGetContextValue(KrContextHandle context, uint32_t key, void* value);
KR_API KrResult KrDSSetContextValue(KrContextHandle context, uint32_t key, const void* value);

/* in buffer.cpp. Sizes from 1 to KR_MAX_BUFFER_BYTES. */
KR_API KrResult KrDSAllocBuffer(uint32_t size, KrBufferHandle* buffer);
KR_API KrResult KrDSFreeBuffer(KrBufferHandle buffer);
KR_API KrResult KrDSInitBuffer(KrContextHandle context, uint32_t operation, KrBufferHandle buffer);

/* in request_writer.cpp */
KR_API KrResult KrDSPutFieldName(KrContextHandle context, KrBufferHandle buffer, const char* name);
KR_API KrResult KrDSPutChange(KrContextHandle context, KrBufferHandle buffer, uint32_t changeType,
                              const char* fieldName);
KR_API KrResult KrDSPutFieldValue(KrContextHandle context, KrBufferHandle buffer, uint32_t syntax,
                                  const void* record);
KR_API KrResult KrDSBeginItemList(KrContextHandle context, KrBufferHandle buffer);
KR_API KrResult KrDSPutItem(KrContextHandle context, KrBufferHandle buffer, const char* item);

/* in result_reader.cpp */
KR_API KrResult KrDSGetEntryCount(KrContextHandle context, KrBufferHandle buffer, uint32_t* count);
KR_API KrResult KrDSGetEntryName(KrContextHandle context, KrBufferHandle buffer,
                                 char name[KR_MAX_DN_BYTES], uint32_t* fieldCount,
                                 KrEntryInfo* info);
KR_API KrResult KrDSGetFieldCount(KrContextHandle context, KrBufferHandle buffer, uint32_t* count);
KR_API KrResult KrDSGetFieldName(KrContextHandle context, KrBufferHandle buffer,
                                 char name[KR_MAX_SCHEMA_NAME_BYTES], uint32_t* valueCount,
                                 uint32_t* syntax);
KR_API KrResult KrDSComputeValueSize(KrContextHandle context, KrBufferHandle buffer,
                                     uint32_t syntax, uint32_t* size);
KR_API KrResult KrDSGetFieldValue(KrContextHandle context, KrBufferHandle buffer, uint32_t syntax,
                                  void* record);
KR_API KrResult KrDSGetLayoutCount(KrContextHandle context, KrBufferHandle buffer, uint32_t* count);
KR_API KrResult KrDSGetLayoutDef(KrContextHandle context, KrBufferHandle buffer,
                                 char name[KR_MAX_SCHEMA_NAME_BYTES], KrLayoutDefRecord* def);
KR_API KrResult KrDSGetItemCount(KrContextHandle context, KrBufferHandle buffer, uint32_t* count);
KR_API KrResult KrDSGetItem(KrContextHandle context, KrBufferHandle buffer,
                            char item[KR_MAX_SCHEMA_NAME_BYTES]);
KR_API KrResult KrDSGetFieldTypeDef(KrContextHandle context, KrBufferHandle buffer,
                                    char name[KR_MAX_SCHEMA_NAME_BYTES], KrFieldTypeDefRecord* def);

/* in read_entry.cpp. request: a KR_OP_READ buffer naming fields (KrDSPutFieldName), used when
 * allFields is 0. Each result part holds whole values of one or more fields; a field whose
 * values span parts appears in each part with the values of that part. A part resumed after
 * the values still to come were removed meanwhile goes on with what follows them, and may be
 * an empty last part. */
KR_API KrResult KrDSReadEntry(KrContextHandle context, const char* name, uint32_t infoType,
                              uint32_t allFields, KrBufferHandle request, int32_t* iteration,
                              KrBufferHandle result);
/* nameOut: the entry's distinguished name (that of the entry an alias stands for when the
 * context follows aliases). */
KR_API KrResult KrDSReadEntryInfo(KrContextHandle context, const char* name,
                                  char nameOut[KR_MAX_DN_BYTES], KrEntryInfo* info);

/* in list_children.cpp. Entries come with relative names, field count 0. layoutName: only
 * children of that base layout; namePattern and reserved must be null. */
KR_API KrResult KrDSListChildren(KrContextHandle context, const char* parent, int32_t* iteration,
                                 KrBufferHandle result);
KR_API KrResult KrDSListChildrenEx(KrContextHandle context, const char* parent,
                                   const char* layoutName, const char* namePattern,
                                   const void* reserved, int32_t* iteration, KrBufferHandle result);
KR_API KrResult KrDSListContainers(KrContextHandle context, const char* parent, int32_t* iteration,
                                   KrBufferHandle result);
KR_API KrResult KrDSCloseIteration(KrContextHandle context, int32_t iteration, uint32_t kind);

/* in search.cpp. Entries come with distinguished names; with infoType KR_INFO_NAMES_VALUES each
 * is followed by the fields the request names (all fields when allFields is 1). filter: a
 * KR_OP_SEARCH_FILTER buffer (KrDSPutFilter), or 0 for every entry. The base entry itself is
 * not searched. */
KR_API KrResult KrDSSearch(KrContextHandle context, const char* base, uint32_t scope,
                           uint32_t infoType, uint32_t allFields, KrBufferHandle request,
                           KrBufferHandle filter, int32_t* iteration, KrBufferHandle result);

/* in filter.cpp. Tokens in infix order; KR_FTOK_AND binds before KR_FTOK_OR. */
KR_API KrResult KrDSAllocFilter(KrFilterHandle* cursor);
KR_API KrResult KrDSAddFilterToken(KrFilterHandle cursor, uint32_t token, const void* value,
                                   uint32_t syntax);
KR_API KrResult KrDSPutFilter(KrContextHandle context, KrBufferHandle buffer, KrFilterHandle cursor,
                              uint32_t reserved);
KR_API KrResult KrDSFreeFilter(KrFilterHandle cursor, uint32_t reserved);

/* in iterator.cpp: ordered walks. A walk holds the entries a search matched when it was made,
 * sorted by one index, and a position from 0 to its count: the entry at the position is the
 * current one, and the position equal to the count is the end, where no entry is current.
 * Every read of an entry goes to the store, so an entry removed since is passed over.
 *  - Indexes: "_BaseClass,_RDN" (the default, also for a null or empty name: base layout, then
 *    relative name), "Surname", "Given Name", "CN", "UniqueID" (the lowest value of that field,
 *    without regard to case). Blanks around the "," of the first are ignored and names compare
 *    without regard to case; any other name answers KR_ERR_FIELD_NOT_FOUND (-603). Entries
 *    without a value of the field sort after all others, by relative name; ties go by relative
 *    name too.
 *  - Iterator handles are checked like context handles (freed or forged: KR_ERR_INVALID_HANDLE)
 *    and belong to the thread of the context that made them; freeing the context ends its walks.
 *  - GetNext hands out up to count entries from the position on, moving past each; GetPrev moves
 *    back over up to count entries and hands them out, nearest first; GetCurrent hands out the
 *    current entry and does not move. Entries come into the result buffer as search results do
 *    (KrDSGetEntryCount, KrDSGetEntryName, fields), with the fields the walk was made for. At the
 *    end (GetNext, GetCurrent) or at 0 (GetPrev) the result holds no entry. When the buffer fills
 *    first, *iteration is left other than -1 and the same call with it goes on; a positioning
 *    call in between drops what was left.
 *  - Positioning (SetPosition, Skip, TypeDown, SetPositionFromIterator) is a binary search or
 *    less over the walk's sorted keys and reads nothing from the store.
 *  - On an LDAP tree the server sorts the entries and keeps the sorted list (server-side sort
 *    and virtual list view): positions are offsets in it, type-down asks the server by value,
 *    and a server without those controls refuses walks with KR_ERR_INVALID_REQUEST. */
typedef uint32_t KrIteratorHandle;

#define KR_ITR_FORWARD 1u          /* directions: GetNext and skips forward */
#define KR_ITR_BACKWARD 2u         /* GetPrev and skips back */
#define KR_TYPEDOWN_EXACT 1u       /* the first entry whose value equals the value */
#define KR_TYPEDOWN_AT_OR_AFTER 2u /* the first entry whose value is at or after the value */

typedef struct KrIteratorInfo {
  uint32_t count;
  uint32_t position;
  uint32_t scope;
  uint32_t directions;
  char index[KR_MAX_SCHEMA_NAME_BYTES]; /* the index name in its standard spelling */
} KrIteratorInfo;

/* The subordinates of parent (of base layout layoutName only, when not null) ordered by index;
 * entries come with names and information only, both directions. */
KR_API KrResult KrDSItrCreateList(KrContextHandle context, const char* parent,
                                  const char* layoutName, const char* index,
                                  KrIteratorHandle* iterator);
/* The entries of base's subordinates (scope KR_SCOPE_SUBORDINATES) or subtree (KR_SCOPE_SUBTREE)
 * that filter matches (a KR_OP_SEARCH_FILTER buffer, or 0 for every entry), ordered by index.
 * infoType, request and allFields choose the fields as for KrDSSearch (the request is copied).
 * sizeLimit: keep only the first so many entries (0: all). typeDownIndex: null, empty or the same
 * index (type-down works on the order of the walk; another valid index is KR_ERR_INVALID_REQUEST).
 * directions: KR_ITR_FORWARD, KR_ITR_BACKWARD or both; a move the walk was not made for answers
 * KR_ERR_INVALID_REQUEST. reserved1 and reserved2 are 0. */
KR_API KrResult KrDSItrCreateSearch(KrContextHandle context, const char* base, uint32_t scope,
                                    uint32_t infoType, KrBufferHandle filter,
                                    KrBufferHandle request, uint32_t allFields, uint32_t sizeLimit,
                                    uint32_t reserved1, const char* index,
                                    const char* typeDownIndex, uint32_t directions,
                                    uint32_t reserved2, KrIteratorHandle* iterator);
KR_API KrResult KrDSItrDestroy(KrIteratorHandle iterator);
/* A new walk over the same entries at the same position, moving on its own. */
KR_API KrResult KrDSItrClone(KrIteratorHandle iterator, KrIteratorHandle* clone);
KR_API KrResult KrDSItrAtFirst(KrIteratorHandle iterator, uint32_t* atFirst); /* position 0 */
KR_API KrResult KrDSItrAtEOF(KrIteratorHandle iterator, uint32_t* atEOF);     /* at the end */
KR_API KrResult KrDSItrGetInfo(KrIteratorHandle iterator, KrIteratorInfo* info);
KR_API KrResult KrDSItrGetPosition(KrIteratorHandle iterator, uint32_t* position);
/* position 0 to count; beyond the count KR_ERR_NO_MORE_ENTRIES, and the walk stays. */
KR_API KrResult KrDSItrSetPosition(KrIteratorHandle iterator, uint32_t position);
/* To the entry current in source (the end when source is at its end): a clone takes its
 * position; another walk of the same index finds the entry (KR_ERR_ENTRY_NOT_FOUND when it does
 * not hold it); a walk of another index is KR_ERR_INVALID_REQUEST. */
KR_API KrResult KrDSItrSetPositionFromIterator(KrIteratorHandle iterator, KrIteratorHandle source);
/* To the first entry whose value (under index: null or the walk's own) is at or after value, or
 * equal to it (mode KR_TYPEDOWN_EXACT: KR_ERR_ENTRY_NOT_FOUND, and the walk stays, when none is),
 * without regard to case; at or after nothing, the end. Under "_BaseClass,_RDN" the value is a
 * layout name, or "layout,relative name". reserved is 0. */
KR_API KrResult KrDSItrTypeDown(KrIteratorHandle iterator, const char* index, const char* value,
                                uint32_t mode, uint32_t reserved);
/* Moves count entries (back when negative) when the place it leads to is within 0 to count;
 * *moved is 1 when the walk moved, 0 when it stayed (a skip by 0 too). */
KR_API KrResult KrDSItrSkip(KrIteratorHandle iterator, int32_t count, uint32_t* moved);
KR_API KrResult KrDSItrGetNext(KrIteratorHandle iterator, uint32_t count, int32_t* iteration,
                               KrBufferHandle result);
KR_API KrResult KrDSItrGetPrev(KrIteratorHandle iterator, uint32_t count, int32_t* iteration,
                               KrBufferHandle result);
KR_API KrResult KrDSItrGetCurrent(KrIteratorHandle iterator, int32_t* iteration,
                                  KrBufferHandle result);
/* The number of entries the walk holds (as matched when it was made). */
KR_API KrResult KrDSItrCount(KrIteratorHandle iterator, uint32_t* count);

/* in update_entry.cpp. request: KR_OP_ADD_ENTRY (KrDSPutFieldName then values) or
 * KR_OP_MODIFY_ENTRY (KrDSPutChange then values). The naming value of the relative name is
 * added when the request lacks it. iteration may be null; reserved is 0. */
KR_API KrResult KrDSAddEntry(KrContextHandle context, const char* name, int32_t* iteration,
                             uint32_t reserved, KrBufferHandle request);
KR_API KrResult KrDSModifyEntry(KrContextHandle context, const char* name, int32_t* iteration,
                                uint32_t reserved, KrBufferHandle request);
/* Leaves only; distinguished-name values naming the entry disappear with it. */
KR_API KrResult KrDSRemoveEntry(KrContextHandle context, const char* name);

/* in rename_entry.cpp. newName: a relative name, or a distinguished name under the same parent.
 * removeOldName 1 drops the old naming value, 0 keeps it beside the new one. */
KR_API KrResult KrDSRenameEntry(KrContextHandle context, const char* name, const char* newName,
                                uint32_t removeOldName);
/* newShortName: the relative name under newParent (null or "" keeps the present one). */
KR_API KrResult KrDSMoveEntry(KrContextHandle context, const char* name, const char* newParent,
                              const char* newShortName);

/* in stream.cpp. A stream field that the entry does not hold answers KR_ERR_NO_FIELD_DATA for
 * reading; writing makes the field exist when the layout allows it. */
KR_API KrResult KrDSOpenStream(KrContextHandle context, const char* name, const char* fieldName,
                               uint32_t flags, int32_t* handle);
/* Gives up a write handle before it is closed: when it closes, the stream keeps the content it
 * had. A copy into the stream that fails halfway calls it, so the failure changes nothing.
 * KR_ERR_INVALID_HANDLE when handle is no open write handle of this process. */
KR_API KrResult KrDSAbandonStream(int32_t handle);
/* Closes a write handle and returns once the bytes written have replaced the stream in one
 * durable change, with that change's result (KR_ERR_ENTRY_NOT_FOUND when the entry went in the
 * meantime); a handle given up with KrDSAbandonStream answers KR_OK and changes nothing. While
 * a duplicate of the handle is still open (dup, fork) it closes this one and answers KR_OK at
 * once: the change then waits for the last close, as with close(). KR_ERR_INVALID_HANDLE,
 * closing nothing, when handle is no open write handle of this process. */
KR_API KrResult KrDSCloseStream(int32_t handle);

/* in schema_read.cpp. request: a KR_OP_READ_SCHEMA_DEFS buffer naming the definitions wanted
 * (KrDSPutItem), used when all is 0. */
KR_API KrResult KrDSReadLayoutDefs(KrContextHandle context, uint32_t infoType, uint32_t all,
                                   KrBufferHandle request, int32_t* iteration,
                                   KrBufferHandle result);
KR_API KrResult KrDSReadFieldTypeDefs(KrContextHandle context, uint32_t infoType, uint32_t all,
                                      KrBufferHandle request, int32_t* iteration,
                                      KrBufferHandle result);

/* in schema_define.cpp. request of KrDSDefineLayout: KR_OP_DEFINE_LAYOUT with the five item
 * lists (KrDSBeginItemList, KrDSPutItem); of KrDSAddOptionalFields: KR_OP_ADD_OPTIONAL_FIELDS
 * with field names (KrDSPutFieldName). */
KR_API KrResult KrDSDefineLayout(KrContextHandle context, const char* name,
                                 const KrLayoutDefRecord* def, KrBufferHandle request);
KR_API KrResult KrDSRemoveLayout(KrContextHandle context, const char* name);
KR_API KrResult KrDSAddOptionalFields(KrContextHandle context, const char* layoutName,
                                      KrBufferHandle request);
KR_API KrResult KrDSDefineFieldType(KrContextHandle context, const char* name,
                                    const KrFieldTypeDefRecord* def);
KR_API KrResult KrDSRemoveFieldType(KrContextHandle context, const char* name);

/* in password.cpp; reserved arguments are 0. A password is never echoed in an error detail.
 * A new password has at most 511 bytes; a longer one answers KR_ERR_PASSWORD_TOO_LONG before
 * anything is looked at or counted.
 *  - KrDSGenerateKeyPair sets a password without the old one: it needs the entry supervisor
 *    right on the entry (KR_ERR_NO_RIGHTS otherwise).
 *  - KrDSChangePassword needs the old password, and is open to the entry itself (logged in as
 *    it) and to names holding the write right to all its fields ("[All Fields Rights]") or the
 *    entry supervisor right; others get KR_ERR_NO_RIGHTS before any password is looked at. A
 *    wrong old password answers KR_ERR_ACCESS_DENIED.
 *  - KrDSVerifyPassword is open to the entry itself and to names that may browse the entry;
 *    0 when the password matches, KR_ERR_ACCESS_DENIED when not (or the entry has none).
 * Intruder back-off: wrong passwords given to KrDSVerifyPassword and KrDSChangePassword count
 * against the entry, in the store (so every process sees them). Once an entry has
 * "password_lockout_failures" failures (default 5, at least 1) each no more than
 * "password_failure_window" seconds (default 900) after the first, every attempt on it answers
 * KR_ERR_PASSWORD_LOCKED, whatever the password, until "password_lockout_seconds" (default 900)
 * have passed since the last failure; then the count starts again. A right password, or a new
 * password set by either call, clears the count. The three settings are integers in the
 * store's meta table; a change applies at once, also to entries already locked. */
KR_API KrResult KrDSGenerateKeyPair(KrContextHandle context, const char* name, const char* password,
                                    uint32_t reserved);
KR_API KrResult KrDSChangePassword(KrContextHandle context, uint32_t reserved, const char* name,
                                   const char* oldPassword, const char* newPassword);
KR_API KrResult KrDSVerifyPassword(KrContextHandle context, uint32_t reserved, const char* name,
                                   const char* password);

#ifdef __cplusplus
}
#endif

#endif /* KR_DIRCLI_H */
