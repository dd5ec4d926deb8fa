// The parameter text as the host sees it: the module's own description of the keys it reads
// (the optional DescribeParameters export), warnings about lines it would misread or ignore,
// and setting or reading one line, all by the module's own line rules (vexParamLine).
#pragma once

#include <cstddef>
#include <string>
#include <vector>

// One line of the module's description: KEY GETTER ROLE HELP.
struct vexParamInfo {
  std::string sKey;
  std::string sGetter;  // "string", "int", "long" or "float"
  std::string sRole;    // "-", "palette", "speed", "width" or "height"
  std::string sHelp;
  // The default the help states ("default 128; ..."), as written up to the next ';', ',' or
  // ')'; "" when it states none. Read once, when the description is parsed.
  std::string sDefault;
};

// Parses the description; false with a message naming the line in *pError.
bool vexParamInfo_Parse(const char* pDescription, std::vector<vexParamInfo>* pInfos,
                        std::string* pError);
// The info for a key (compared as the module compares keys) or with a role; null when none.
const vexParamInfo* vexParamInfo_FindKey(const std::vector<vexParamInfo>& aInfos,
                                         const std::string& sKey);
const vexParamInfo* vexParamInfo_FindRole(const std::vector<vexParamInfo>& aInfos,
                                          const std::string& sRole);

// One line per problem, naming the line number, key and value: keys the module does not read
// (with the nearest known key when it looks like a typo), values its getter does not read
// whole ("abc" for a float, "0x" for a long), and keys given twice (the first counts).
// Unknown and repeated keys are shown vexParamText_kShownPerKind times each, then one line
// counts the rest of that kind ("and 199,996 more lines like line 200004 (keys given
// again)"); the value checks need no cap, as only a key's first line is checked. The time
// taken grows with the length of the text, not its square.
constexpr std::size_t vexParamText_kShownPerKind = 3;
std::vector<std::string> vexParamText_Warnings(const std::string& sText,
                                               const std::vector<vexParamInfo>& aInfos);
// A key in the form in which keys the module takes for the same (vexParamLine::SameKey) are
// equal, for hashing.
std::string vexParamText_FoldKey(const std::string& sKey);
// Replaces the value of the line the module would read for sKey, keeping the rest of the
// line, or appends "KEY = VALUE" when there is none. False with a message in *pError for a
// key or value the module could not read back as given (empty, white space or '=' in a key,
// ';' or a line feed in a value, longer than the module reads).
bool vexParamText_Set(std::string* pText, const std::string& sKey, const std::string& sValue,
                      std::string* pError);
// The value the module would read for sKey; false when the text has no such line.
bool vexParamText_Get(const std::string& sText, const std::string& sKey, std::string* pValue);

// The described default as a number (its leading decimal, "100" of "100 updates"); false when
// there is none or it starts with no number.
bool vexParamInfo_Default(const vexParamInfo& info, double* pValue);
// The number the module reads for a described key, by its getter (int, long or float), or the
// described default when the text has no line for it; false for a string key, a long the
// module would refuse, or no line and no default.
bool vexParamText_Number(const std::string& sText, const vexParamInfo& info, double* pValue);
// The texture size the text asks for, through the keys described with the roles "width" and
// "height"; false when the module describes no such keys or a side is not 1 .. 8192.
bool vexParamText_TextureSize(const std::string& sText, const std::vector<vexParamInfo>& aInfos,
                              unsigned* pWidth, unsigned* pHeight);
