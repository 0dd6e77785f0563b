// The module loader: dlopen, the entry points by name, registration, the
// method table, and the life of Lingo objects through interface objects.
#include "host/module_loader.h"

#include <dlfcn.h>
#include <elf.h>

#include <algorithm>
#include <bit>
#include <cstring>
#include <fstream>
#include <iterator>
#include <sstream>

namespace ferrodex::host {
namespace {

constexpr std::size_t kMaxClassRecords = 64;  // a list without its closing record stops here
constexpr std::uintmax_t kMaxModuleFileSize = 256u << 20;
constexpr const char* kVersionSection = ".ferrodex.version";
constexpr const char* kVersionBlock = "040904b0";

std::string Hex(std::uint32_t value) {
    std::ostringstream out;
    out << "0x" << std::hex << std::uppercase << value;
    return out.str();
}

std::string Code(MoaError code) {
    return Hex(static_cast<std::uint32_t>(code));
}

bool SameId(const MoaId& a, const MoaId& b) {
    return std::memcmp(&a, &b, sizeof(MoaId)) == 0;
}

char LowerAscii(char c) {
    return (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c;
}

bool EqualIgnoringCase(std::string_view a, std::string_view b) {
    return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(), [](char x, char y) {
               return LowerAscii(x) == LowerAscii(y);
           });
}

bool IsIdentifier(std::string_view text) {
    if (text.empty() ||
        !((text[0] >= 'A' && text[0] <= 'Z') || (text[0] >= 'a' && text[0] <= 'z'))) {
        return false;
    }
    return std::all_of(text.begin(), text.end(), [](char c) {
        return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') ||
               c == '_';
    });
}

bool IsArgType(std::string_view type) {
    return type == "object" || type == "integer" || type == "string" || type == "float" ||
           type == "any";
}

// One declaration line: "name object me, type name, ..., *" or
// "* name type name, ...".
bool ParseDeclaration(std::string_view line, MethodInfo& info, std::string& error) {
    info.isGlobal = line.starts_with("* ");
    if (info.isGlobal) {
        line.remove_prefix(2);
    }
    const std::size_t space = line.find(' ');
    info.name = std::string(line.substr(0, space));
    if (!IsIdentifier(info.name)) {
        error = "\"" + info.name + "\" is not a method name";
        return false;
    }
    std::vector<std::string_view> args;
    if (space != std::string_view::npos) {
        std::string_view rest = line.substr(space + 1);
        while (true) {
            const std::size_t comma = rest.find(", ");
            args.push_back(rest.substr(0, comma));
            if (comma == std::string_view::npos) {
                break;
            }
            rest.remove_prefix(comma + 2);
        }
    }
    if (!info.isGlobal) {
        if (args.empty() || args.front() != "object me") {
            error = "an object method's first argument must be \"object me\"";
            return false;
        }
        args.erase(args.begin());
    }
    for (std::size_t i = 0; i < args.size(); ++i) {
        const std::string_view arg = args[i];
        if (arg == "*") {
            if (i + 1 != args.size()) {
                error = "\"*\" must be the last argument";
                return false;
            }
            info.optionalArgs = true;
            break;
        }
        const std::size_t gap = arg.find(' ');
        const std::string_view type = arg.substr(0, gap);
        const std::string_view name =
            gap == std::string_view::npos ? std::string_view() : arg.substr(gap + 1);
        if (!IsArgType(type) || !IsIdentifier(name)) {
            error = "argument \"" + std::string(arg) + "\" is not \"type name\"";
            return false;
        }
        info.argTypes.emplace_back(type);
        info.argNames.emplace_back(name);
    }
    return true;
}

// ---------------------------------------------------------------- ELF

template <typename Ehdr, typename Shdr>
bool FindSection(const std::string& file, std::string_view wanted, std::string& contents,
                 std::string& error) {
    if (file.size() < sizeof(Ehdr)) {
        error = "the file is too short for an ELF header";
        return false;
    }
    Ehdr header;
    std::memcpy(&header, file.data(), sizeof header);
    if (header.e_shoff == 0 || header.e_shentsize != sizeof(Shdr)) {
        error = "the file has no section table";
        return false;
    }
    auto readSection = [&](std::uint64_t index, Shdr& section) {
        const std::uint64_t offset = header.e_shoff + index * sizeof(Shdr);
        if (offset < header.e_shoff || offset + sizeof(Shdr) > file.size()) {
            return false;
        }
        std::memcpy(&section, file.data() + offset, sizeof section);
        return true;
    };
    Shdr first;
    if (!readSection(0, first)) {
        error = "the section table lies outside the file";
        return false;
    }
    // Large counts and indexes live in the first entry.
    const std::uint64_t count = header.e_shnum != 0 ? header.e_shnum : first.sh_size;
    const std::uint64_t namesIndex =
        header.e_shstrndx != SHN_XINDEX ? header.e_shstrndx : first.sh_link;
    Shdr names;
    if (namesIndex >= count || !readSection(namesIndex, names) ||
        names.sh_offset + names.sh_size > file.size() || names.sh_offset > file.size()) {
        error = "the section names lie outside the file";
        return false;
    }
    const std::string_view nameTable(file.data() + names.sh_offset, names.sh_size);
    for (std::uint64_t i = 0; i < count; ++i) {
        Shdr section;
        if (!readSection(i, section)) {
            error = "the section table lies outside the file";
            return false;
        }
        if (section.sh_name >= nameTable.size()) {
            continue;
        }
        const std::string_view rest = nameTable.substr(section.sh_name);
        if (rest.substr(0, rest.find('\0')) != wanted) {
            continue;
        }
        if (section.sh_type == SHT_NOBITS || section.sh_offset > file.size() ||
            section.sh_size > file.size() - section.sh_offset) {
            error = "section " + std::string(wanted) + " lies outside the file";
            return false;
        }
        contents.assign(file.data() + section.sh_offset, section.sh_size);
        return true;
    }
    error = "the file has no section " + std::string(wanted);
    return false;
}

bool ReadWholeFile(const std::string& path, std::string& file, std::string& error) {
    std::ifstream in(path, std::ios::binary);
    if (!in) {
        error = "cannot open " + path;
        return false;
    }
    in.seekg(0, std::ios::end);
    const std::streamoff size = in.tellg();
    if (size < 0 || static_cast<std::uintmax_t>(size) > kMaxModuleFileSize) {
        error = "cannot read " + path;
        return false;
    }
    in.seekg(0, std::ios::beg);
    file.resize(static_cast<std::size_t>(size));
    if (!in.read(file.data(), size)) {
        error = "cannot read " + path;
        return false;
    }
    return true;
}

// ---------------------------------------------------------------- registry

// What the Xtra did with the registry and the entry dictionary.
struct Registration {
    StrictHost* host = nullptr;
    int addCalls = 0;
    HostDict* xtraDict = nullptr;
    MoaId classId{};
    MoaId interfaceId{};
    int entryRefs = 0;               // AddRef less Release on the entry dictionary
    HostEntryDict* entry = nullptr;  // what hostAddRegistryEntry hands out
    struct Put {
        std::int32_t type;
        std::int32_t size;
        std::string key;
        std::string text;  // copied at once: the host stores the table
    };
    std::vector<Put> puts;
};

struct RegistryObject {
    HostRegistry base;
    Registration* registration;
};
struct EntryObject {
    HostEntryDict base;
    Registration* registration;
};

Registration& Of(HostRegistry* self) {
    return *reinterpret_cast<RegistryObject*>(self)->registration;
}
Registration& Of(HostEntryDict* self) {
    return *reinterpret_cast<EntryObject*>(self)->registration;
}

MoaError RegistryQuery(HostRegistry*, const MoaId*, void**) {
    return ErrNoInterface;
}
std::uint32_t RegistryAddRef(HostRegistry*) {
    return 1;
}
std::uint32_t RegistryRelease(HostRegistry* self) {
    Of(self).host->AddViolation("HostRegistry released by the Xtra, which holds no reference");
    return 1;
}
MoaError AddRegistryEntry(HostRegistry* self, HostDict* xtraDict, const MoaId* classId,
                          const MoaId* interfaceId, HostEntryDict** entry) {
    Registration& r = Of(self);
    if (classId == nullptr || interfaceId == nullptr || entry == nullptr) {
        r.host->AddViolation("hostAddRegistryEntry: null argument");
        return ErrHostBadValue;
    }
    ++r.addCalls;
    r.xtraDict = xtraDict;
    r.classId = *classId;
    r.interfaceId = *interfaceId;
    *entry = r.entry;
    return kMoaOk;
}

MoaError EntryQuery(HostEntryDict*, const MoaId*, void**) {
    return ErrNoInterface;
}
std::uint32_t EntryAddRef(HostEntryDict* self) {
    return static_cast<std::uint32_t>(++Of(self).entryRefs + 1);
}
std::uint32_t EntryRelease(HostEntryDict* self) {
    Registration& r = Of(self);
    if (--r.entryRefs < 0) {
        r.host->AddViolation("registry entry dictionary released, but it stays the host's");
    }
    return static_cast<std::uint32_t>(std::max(r.entryRefs + 1, 0));
}

MoaError DictPut(HostEntryDict* self, std::int32_t type, const void* data, std::int32_t size,
                 const char* key) {
    Registration& r = Of(self);
    if (data == nullptr || key == nullptr) {
        r.host->AddViolation("hostDictPut: null argument");
        return ErrHostBadValue;
    }
    r.puts.push_back({type, size, key, static_cast<const char*>(data)});
    return kMoaOk;
}

const HostRegistryMethods kRegistryMethods = {&RegistryQuery, &RegistryAddRef, &RegistryRelease,
                                              &AddRegistryEntry};
const HostEntryDictMethods kEntryMethods = {&EntryQuery, &EntryAddRef, &EntryRelease, &DictPut};

}  // namespace

// ---------------------------------------------------------------- module state

struct LoadedXtra::Instance {
    InstanceHeader* header = nullptr;
    ClassDestroyFn destroy = nullptr;
    InterfaceObject* initFromDict = nullptr;
    InterfaceObject* drxLingo = nullptr;
};

struct LoadedXtra::Module {
    void* handle = nullptr;
    DllGetClassInfoFn getClassInfo = nullptr;
    DllGetClassFormFn getClassForm = nullptr;
    DllGetInterfaceFn getInterface = nullptr;
    DllCanUnloadNowFn canUnloadNow = nullptr;
    DllGetClassObjectFn getClassObject = nullptr;
    MoaEqualIdFn equalId = nullptr;

    std::vector<ClassInfoRecord> classList;
    MoaId registerClass{};
    MoaId lingoClass{};

    Registration registration;
    RegistryObject registry{};
    EntryObject entry{};
    int xtraDictTag = 0;  // the library's dictionary: opaque to the Xtra

    std::string lingoName;
    std::string text;
    std::vector<MethodInfo> methods;

    std::map<std::uint32_t, Instance> objects;
    std::uint32_t nextId = 1;
    Instance globals;
    bool hasGlobals = false;

    HostDict* xtraDict() { return reinterpret_cast<HostDict*>(&xtraDictTag); }
};

// ---------------------------------------------------------------- the text

bool ParseMethodTable(const std::string& text, std::string& lingoName,
                      std::vector<MethodInfo>& methods, std::string& error) {
    methods.clear();
    for (std::size_t i = 0; i < text.size(); ++i) {
        const auto c = static_cast<unsigned char>(text[i]);
        if (c != '\n' && (c < 0x20 || c >= 0x7F)) {
            error = "method table: byte " + Hex(c) + " at offset " + std::to_string(i) +
                    " is not printable ASCII or a line feed";
            return false;
        }
    }
    if (text.empty() || text.back() != '\n') {
        error = "method table: the last line does not end with a line feed";
        return false;
    }
    std::vector<std::string_view> lines;
    std::string_view rest(text);
    while (!rest.empty()) {
        const std::size_t end = rest.find('\n');
        lines.push_back(rest.substr(0, end));
        rest.remove_prefix(end + 1);
    }
    if (!lines[0].starts_with("xtra ") || !IsIdentifier(lines[0].substr(5))) {
        error = "method table: line 1 is not \"xtra NAME\"";
        return false;
    }
    lingoName = std::string(lines[0].substr(5));
    for (std::size_t i = 1; i < lines.size(); ++i) {
        const std::string_view line = lines[i];
        if (line.starts_with("--")) {
            continue;
        }
        MethodInfo info{};
        info.number = static_cast<std::int32_t>(methods.size());
        std::string why;
        if (line.empty()) {
            why = "empty line";
        } else if (!ParseDeclaration(line, info, why)) {
            // why is set
        } else {
            methods.push_back(std::move(info));
            continue;
        }
        error = "method table: line " + std::to_string(i + 1) + ": " + why;
        return false;
    }
    return true;
}

// ---------------------------------------------------------------- LoadedXtra

LoadedXtra::LoadedXtra(StrictHost& host) : host_(host), module_(std::make_unique<Module>()) {
    Module& m = *module_;
    m.registration.host = &host;
    m.registry = {{&kRegistryMethods}, &m.registration};
    m.entry = {{&kEntryMethods}, &m.registration};
    m.registration.entry = &m.entry.base;
}

std::unique_ptr<LoadedXtra> LoadedXtra::Load(const std::string& path, StrictHost& host,
                                             std::string& error) {
    std::unique_ptr<LoadedXtra> xtra(new LoadedXtra(host));
    Module& m = *xtra->module_;

    // 1. The module and its entry points, by name.
    m.handle = dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL);
    if (m.handle == nullptr) {
        const char* why = dlerror();
        error = "cannot load " + path + ": " + (why != nullptr ? why : "unknown reason");
        return nullptr;
    }
    const struct {
        const char* name;
        void** slot;
    } kEntries[] = {
        {"DLLGETCLASSINFO", reinterpret_cast<void**>(&m.getClassInfo)},
        {"DLLGETCLASSFORM", reinterpret_cast<void**>(&m.getClassForm)},
        {"DLLGETINTERFACE", reinterpret_cast<void**>(&m.getInterface)},
        {"DLLCANUNLOADNOW", reinterpret_cast<void**>(&m.canUnloadNow)},
        {"DLLGETCLASSOBJECT", reinterpret_cast<void**>(&m.getClassObject)},
        {"MOAEQUALID", reinterpret_cast<void**>(&m.equalId)},
    };
    for (const auto& entry : kEntries) {
        void* symbol = dlsym(m.handle, entry.name);
        if (symbol == nullptr) {
            error = path + " does not export " + entry.name;
            return nullptr;
        }
        std::memcpy(entry.slot, &symbol, sizeof symbol);
    }

    // 2. The class list, given back to the allocator once read.
    ClassInfoRecord* list = nullptr;
    const MoaError listed = m.getClassInfo(host.allocator(), &list);
    if (listed != kMoaOk || list == nullptr) {
        error = "DLLGETCLASSINFO answered " + Code(listed);
        if (list != nullptr) {
            host.allocator()->methods->hostFree(host.allocator(), list);
        }
        return nullptr;
    }
    bool closed = false;
    for (std::size_t i = 0; i < kMaxClassRecords && !closed; ++i) {
        m.classList.push_back(list[i]);
        closed =
            SameId(list[i].classId, moa_ids::kNull) && SameId(list[i].interfaceId, moa_ids::kNull);
    }
    host.allocator()->methods->hostFree(host.allocator(), list);
    if (!closed) {
        error = "the class list has no closing record";
        return nullptr;
    }
    auto offers = [&m](const MoaId& classId, const MoaId& interfaceId) {
        return std::any_of(m.classList.begin(), m.classList.end(), [&](const auto& record) {
            return SameId(record.classId, classId) && SameId(record.interfaceId, interfaceId);
        });
    };
    auto registerRecord = std::find_if(m.classList.begin(), m.classList.end(), [](const auto& r) {
        return SameId(r.interfaceId, moa_ids::kIMoaRegister);
    });
    if (registerRecord == m.classList.end()) {
        error = "no class offers IMoaRegister";
        return nullptr;
    }
    m.registerClass = registerRecord->classId;

    // 3. Registration through a CRegister instance.
    if (!xtra->Register(error)) {
        return nullptr;
    }
    const Registration& r = m.registration;
    if (r.addCalls != 1 || !SameId(r.interfaceId, moa_ids::kIMoaDrxLingo) ||
        r.xtraDict != m.xtraDict()) {
        error =
            "Register did not add one registry entry for IMoaDrxLingo in the library's "
            "dictionary";
        return nullptr;
    }
    m.lingoClass = r.classId;
    if (!offers(m.lingoClass, moa_ids::kIMoaInitFromDict) ||
        !offers(m.lingoClass, moa_ids::kIMoaDrxLingo)) {
        error = "the registered class does not list IMoaInitFromDict and IMoaDrxLingo";
        return nullptr;
    }
    if (r.puts.size() != 1 || r.puts[0].key != "msgTable" || r.puts[0].type != kMsgTableType ||
        r.puts[0].size != 0) {
        error = "Register did not publish one method table under \"msgTable\", type 9, size 0";
        return nullptr;
    }

    // 4. The method table.
    m.text = r.puts[0].text;
    if (!ParseMethodTable(m.text, m.lingoName, m.methods, error)) {
        return nullptr;
    }

    // The instance on which global handlers are called.
    if (!xtra->CreateLingoInstance(m.globals, error)) {
        error = "the instance for global handlers: " + error;
        return nullptr;
    }
    m.hasGlobals = true;
    return xtra;
}

bool LoadedXtra::Register(std::string& error) {
    Module& m = *module_;
    ClassDestroyFn destroy = nullptr;
    InstanceHeader* instance = CreateInstance(m.registerClass, destroy, error);
    if (instance == nullptr) {
        error = "the registration class: " + error;
        return false;
    }
    InterfaceObject* iface = nullptr;
    const MoaError built =
        m.getInterface(instance, &m.registerClass, &moa_ids::kIMoaRegister, &iface);
    MoaError registered = kMoaOk;
    if (built == kMoaOk && iface != nullptr) {
        const auto* methods = static_cast<const IMoaRegisterMethods*>(iface->methods);
        registered = methods->Register(iface, &m.registry.base, m.xtraDict());
        ReleaseLast(iface, "IMoaRegister");
    }
    if (m.registration.entryRefs != 0) {
        host_.AddViolation("Register kept " + std::to_string(m.registration.entryRefs) +
                           " references to the registry entry");
    }
    destroy(instance);
    host_.FreeInstance(instance);
    if (built != kMoaOk || iface == nullptr) {
        error = "DLLGETINTERFACE of IMoaRegister answered " + Code(built);
        return false;
    }
    if (registered != kMoaOk) {
        error = "Register answered " + Code(registered);
        return false;
    }
    return true;
}

void LoadedXtra::ReleaseLast(InterfaceObject* iface, const std::string& what) {
    const auto* methods = static_cast<const IMoaDrxLingoMethods*>(iface->methods);
    const std::uint32_t left = methods->Release(iface);
    if (left != 0) {
        host_.AddViolation(what + ": the host's last Release answered " + std::to_string(left) +
                           " instead of 0");
    }
}

InstanceHeader* LoadedXtra::CreateInstance(const MoaId& classId, ClassDestroyFn& destroy,
                                           std::string& error) {
    std::uint32_t size = 0;
    ClassCreateFn create = nullptr;
    const MoaError form = module_->getClassForm(&classId, &size, &create, &destroy);
    if (form != kMoaOk || create == nullptr || destroy == nullptr) {
        error = "DLLGETCLASSFORM answered " + Code(form);
        return nullptr;
    }
    InstanceHeader* instance = host_.NewInstance(size);
    if (instance == nullptr) {
        error = "no memory for an instance of " + std::to_string(size) + " bytes";
        return nullptr;
    }
    const MoaError created = create(instance);
    if (created != kMoaOk) {
        // A failed create holds nothing: there is nothing to destroy.
        host_.FreeInstance(instance);
        error = "create answered " + Code(created);
        return nullptr;
    }
    return instance;
}

bool LoadedXtra::CreateLingoInstance(Instance& instance, std::string& error) {
    Module& m = *module_;
    instance = Instance{};
    ClassDestroyFn destroy = nullptr;
    instance.header = CreateInstance(m.lingoClass, destroy, error);
    if (instance.header == nullptr) {
        return false;
    }
    instance.destroy = destroy;
    MoaError code = m.getInterface(instance.header, &m.lingoClass, &moa_ids::kIMoaInitFromDict,
                                   &instance.initFromDict);
    if (code != kMoaOk || instance.initFromDict == nullptr) {
        error = "DLLGETINTERFACE of IMoaInitFromDict answered " + Code(code);
    } else {
        code = m.getInterface(instance.header, &m.lingoClass, &moa_ids::kIMoaDrxLingo,
                              &instance.drxLingo);
        if (code != kMoaOk || instance.drxLingo == nullptr) {
            error = "DLLGETINTERFACE of IMoaDrxLingo answered " + Code(code);
        } else {
            const auto* init =
                static_cast<const IMoaInitFromDictMethods*>(instance.initFromDict->methods);
            code = init->InitFromDict(instance.initFromDict, m.xtraDict());
            if (code == kMoaOk) {
                return true;
            }
            error = "InitFromDict answered " + Code(code);
        }
    }
    DropInstance(instance, "a half-made instance");
    return false;
}

void LoadedXtra::DropInstance(Instance& instance, const std::string& what) {
    if (instance.drxLingo != nullptr) {
        ReleaseLast(instance.drxLingo, what + ": IMoaDrxLingo");
    }
    if (instance.initFromDict != nullptr) {
        ReleaseLast(instance.initFromDict, what + ": IMoaInitFromDict");
    }
    if (instance.destroy != nullptr) {
        instance.destroy(instance.header);
    }
    if (instance.header != nullptr) {
        host_.FreeInstance(instance.header);
    }
    instance = Instance{};
}

LoadedXtra::~LoadedXtra() {
    Module& m = *module_;
    while (!m.objects.empty()) {
        DropObject(m.objects.begin()->first);
    }
    if (m.hasGlobals) {
        DropInstance(m.globals, "the instance for global handlers");
        m.hasGlobals = false;
    }
    if (m.canUnloadNow != nullptr) {
        const MoaError answer = m.canUnloadNow();
        if (answer != kMoaOk) {
            host_.AddViolation("DLLCANUNLOADNOW answered " + Code(answer) +
                               " with every object dropped");
        }
    }
    if (m.handle != nullptr) {
        dlclose(m.handle);
    }
}

const std::string& LoadedXtra::LingoName() const {
    return module_->lingoName;
}
const std::string& LoadedXtra::MethodTableText() const {
    return module_->text;
}
const std::vector<MethodInfo>& LoadedXtra::Methods() const {
    return module_->methods;
}
const std::vector<ClassInfoRecord>& LoadedXtra::ClassList() const {
    return module_->classList;
}

const MethodInfo* LoadedXtra::FindMethod(std::string_view name) const {
    for (const MethodInfo& method : module_->methods) {
        if (EqualIgnoringCase(method.name, name)) {
            return &method;
        }
    }
    return nullptr;
}

std::uint32_t LoadedXtra::NewObject(std::string& error) {
    Module& m = *module_;
    Instance instance;
    if (!CreateLingoInstance(instance, error)) {
        return 0;
    }
    const std::uint32_t id = m.nextId++;
    m.objects.emplace(id, instance);
    CallMethod(id, 0, {});
    return id;
}

std::size_t LoadedXtra::DeclaredCount(std::int32_t method, std::size_t given) const {
    const auto& methods = module_->methods;
    if (method < 0 || static_cast<std::size_t>(method) >= methods.size()) {
        return given;
    }
    return std::max(given, methods[static_cast<std::size_t>(method)].argTypes.size());
}

Value LoadedXtra::CallOn(Instance& instance, std::int32_t method, const std::vector<Value>& args,
                         std::size_t minArgs) {
    Value answer = host_.Call(instance.drxLingo, method, args, minArgs);
    if (host_.LastCallCode() != kMoaOk) {
        host_.AddViolation("method " + std::to_string(method) + ": Call answered " +
                           Code(host_.LastCallCode()) + " instead of 0");
    }
    return answer;
}

Value LoadedXtra::CallMethod(std::uint32_t object, std::int32_t method,
                             const std::vector<Value>& args) {
    auto it = module_->objects.find(object);
    if (it == module_->objects.end()) {
        host_.AddViolation("method " + std::to_string(method) + ": no object " +
                           std::to_string(object));
        return Void{};
    }
    std::vector<Value> withMe;
    withMe.reserve(args.size() + 1);
    withMe.push_back(ObjectRef{object});
    withMe.insert(withMe.end(), args.begin(), args.end());
    return CallOn(it->second, method, withMe, 1 + DeclaredCount(method, args.size()));
}

Value LoadedXtra::CallGlobal(std::int32_t method, const std::vector<Value>& args) {
    Module& m = *module_;
    if (!m.hasGlobals) {
        host_.AddViolation("method " + std::to_string(method) +
                           ": no instance for global handlers");
        return Void{};
    }
    return CallOn(m.globals, method, args, DeclaredCount(method, args.size()));
}

void LoadedXtra::DropObject(std::uint32_t object) {
    auto it = module_->objects.find(object);
    if (it == module_->objects.end()) {
        host_.AddViolation("DropObject: no object " + std::to_string(object));
        return;
    }
    Instance instance = it->second;
    module_->objects.erase(it);
    DropInstance(instance, "object " + std::to_string(object));
}

std::size_t LoadedXtra::ObjectCount() const {
    return module_->objects.size();
}

MoaError LoadedXtra::CanUnloadNow() {
    return module_->canUnloadNow();
}

std::map<std::string, std::string> LoadedXtra::ReadVersionRecord(const std::string& path,
                                                                 std::string& error) {
    std::map<std::string, std::string> record;
    std::string file;
    if (!ReadWholeFile(path, file, error)) {
        return record;
    }
    if (file.size() < EI_NIDENT || std::memcmp(file.data(), ELFMAG, SELFMAG) != 0) {
        error = path + " is not an ELF file";
        return record;
    }
    const auto elfClass = static_cast<unsigned char>(file[EI_CLASS]);
    const auto elfData = static_cast<unsigned char>(file[EI_DATA]);
    const unsigned char native =
        std::endian::native == std::endian::little ? ELFDATA2LSB : ELFDATA2MSB;
    if (elfData != native) {
        error = path + " is not in this machine's byte order";
        return record;
    }
    std::string contents;
    bool found = false;
    if (elfClass == ELFCLASS64) {
        found = FindSection<Elf64_Ehdr, Elf64_Shdr>(file, kVersionSection, contents, error);
    } else if (elfClass == ELFCLASS32) {
        found = FindSection<Elf32_Ehdr, Elf32_Shdr>(file, kVersionSection, contents, error);
    } else {
        error = path + " is of an unknown ELF class";
    }
    if (!found) {
        if (error.find(path) == std::string::npos) {
            error = path + ": " + error;
        }
        return record;
    }
    contents = contents.substr(0, contents.find('\0'));
    // "[block]" lines open a string block; "key=value" lines are its entries.
    std::istringstream lines(contents);
    std::string line;
    std::string block;
    bool sawBlock = false;
    while (std::getline(lines, line)) {
        if (line.empty()) {
            continue;
        }
        if (line.front() == '[' && line.back() == ']') {
            block = line.substr(1, line.size() - 2);
            sawBlock = sawBlock || block == kVersionBlock;
            continue;
        }
        const std::size_t equals = line.find('=');
        if (equals == std::string::npos || equals == 0) {
            error = path + ": version record line \"" + line + "\" is not key=value";
            record.clear();
            return record;
        }
        if (block == kVersionBlock) {
            record[line.substr(0, equals)] = line.substr(equals + 1);
        }
    }
    if (!sawBlock) {
        error = path + ": the version record has no string block " + kVersionBlock;
    }
    return record;
}

}  // namespace ferrodex::host
