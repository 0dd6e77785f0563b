// The module loader: the module and its entry points by name, registration,
// and the life of Lingo objects through their interface objects.
#include "host/module_loader.h"

#include <algorithm>
#include <cstring>

#include "host/host_text.h"
#include "host/module_library.h"
#include "host/registry_objects.h"
#include "host/scope_exit.h"
#include "host/version_record.h"

namespace ferrodex::host {
namespace {

// A limit on reading the list, not on its real length: the closing record counts towards it, so a
// list of 63 classes with its closing record still fits, and one of 64 classes is refused.
constexpr std::size_t kMaxClassRecords = 64;  // a list without its closing record stops here

std::string Code(MoaError code) {
    return Hex(static_cast<std::uint32_t>(code));
}

}  // namespace

// ---------------------------------------------------------------- module state

struct LoadedXtra::Instance {
    // Each pointer stays null until its step of CreateLingoInstance has run, and DropInstance
    // skips null ones, so one routine can drop both whole and half-made instances. Copying an
    // Instance copies pointers, and nothing is released when a copy goes out of scope: exactly one
    // copy may be handed to DropInstance.
    InstanceHeader* header = nullptr;
    ClassDestroyFn destroy = nullptr;
    InterfaceObject* initFromDict = nullptr;
    InterfaceObject* drxLingo = nullptr;
};

// What one load has gathered. LoadedXtra holds it through a unique_ptr, so the addresses given out
// from it, such as that of xtraDictTag, hold for as long as the LoadedXtra lives.
struct LoadedXtra::Module {
    explicit Module(StrictHost& host) : registry(host) {}

    std::string path;
    std::unique_ptr<ModuleLibrary> library;
    DllGetClassInfoFn getClassInfo = nullptr;
    DllGetClassFormFn getClassForm = nullptr;
    DllGetInterfaceFn getInterface = nullptr;
    DllCanUnloadNowFn canUnloadNow = nullptr;
    DllGetClassObjectFn getClassObject = nullptr;
    MoaEqualIdFn equalId = nullptr;

    std::vector<ClassInfoRecord> classList;
    MoaId registerClass{};
    MoaId lingoClass{};

    RegistryObjects registry;
    int xtraDictTag = 0;  // the library's dictionary: opaque to the Xtra

    std::string lingoName;
    std::string text;
    std::vector<MethodInfo> methods;

    std::map<std::uint32_t, Instance> objects;
    // Starts at 1 because NewObject answers 0 for failure. It counts up and dropping an object
    // does not lower it, so a stale ID is reported as "no object" rather than reaching a newer
    // object.
    std::uint32_t nextId = 1;
    Instance globals;
    bool hasGlobals = false;

    // The address alone is the dictionary's identity: LoadModule compares it with the one Register
    // handed on, and InitFromDict gets the same one. What it points to is an int, so nothing may
    // read it as a HostDict.
    HostDict* xtraDict() { return reinterpret_cast<HostDict*>(&xtraDictTag); }
};

// ---------------------------------------------------------------- LoadedXtra

LoadedXtra::LoadedXtra(StrictHost& host) : host_(host), module_(std::make_unique<Module>(host)) {}

// Loads twice: a trial whose findings are thrown away, then the load that counts. An ordinary
// refusal, such as a missing export, therefore passes the trial and gets its reason from the
// second LoadModule.
std::unique_ptr<LoadedXtra> LoadedXtra::Load(const std::string& path, StrictHost& host,
                                             std::string& error) {
    // The whole load and unload is tried first where a damaged module's
    // crash is seen and told, not suffered.
    const bool tried = TryLoadApart(
        path,
        [&path, &host] {
            std::string ignored;
            // The reset runs the destructor at once, so the trial covers dropping the instances
            // and unloading as well as loading.
            LoadModule(path, host, ignored).reset();
        },
        error);
    if (!tried) {
        error = "cannot load the module: " + error;
        return nullptr;
    }
    std::unique_ptr<LoadedXtra> xtra;
    {
        // The inner block ends the guard once loading is over. The destructor sets up its own
        // guard for the unload.
        const LoadGuard guard(path);
        xtra = LoadModule(path, host, error);
    }
    if (xtra == nullptr) {
        error = "cannot load the module: " + error;
    }
    return xtra;
}

void LoadedXtra::SetCrashReport(CrashReport report) {
    SetLoadCrashReport(report);
}

// Each step relies on the ones before it. An early return destroys the partly filled LoadedXtra,
// whose destructor must therefore cope with a missing library, unset entry points and no instance
// for global handlers.
std::unique_ptr<LoadedXtra> LoadedXtra::LoadModule(const std::string& path, StrictHost& host,
                                                   std::string& error) {
    std::unique_ptr<LoadedXtra> xtra(new LoadedXtra(host));
    Module& m = *xtra->module_;

    // 1. The module and its entry points, by name.
    m.path = path;
    m.library = OpenModuleLibrary(path, error);
    if (m.library == nullptr) {
        return nullptr;
    }
    // Pairs each export name with the address of the pointer it fills. A name that is not found
    // ends the load, so the code after the loop calls these pointers without testing them.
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
        void* symbol = m.library->FindEntry(entry.name);
        if (symbol == nullptr) {
            error = path + ": does not export " + std::string(entry.name);
            return nullptr;
        }
        // Copies the bits of the address into the function pointer. Storing through the void**
        // instead would write an object of one pointer type as if it were another.
        std::memcpy(entry.slot, &symbol, sizeof symbol);
    }

    // 2. The class list, given back to the allocator once read.
    ClassInfoRecord* list = nullptr;
    const MoaError listed = m.getClassInfo(host.allocator(), &list);
    {
        // Captures the list pointer by value, so it must be created after the call that sets it.
        // It runs on the error return below too, giving back a list that came with an error code.
        const ScopeExit giveBack([&host, list] {
            if (list != nullptr) {
                host.allocator()->methods->hostFree(host.allocator(), list);
            }
        });
        if (listed != kMoaOk || list == nullptr) {
            error = path + ": DLLGETCLASSINFO answered " + Code(listed);
            return nullptr;
        }
        bool closed = false;
        for (std::size_t i = 0; i < kMaxClassRecords && !closed; ++i) {
            // The closing record is stored too, so ClassList() ends with an entry of two null IDs:
            // two classes make three entries. Both IDs must be null to close the list; one alone
            // does not.
            m.classList.push_back(list[i]);
            closed = SameId(list[i].classId, moa_ids::kNull) &&
                     SameId(list[i].interfaceId, moa_ids::kNull);
        }
        if (!closed) {
            // An empty vector is the signal for the error below. A list that closes has at least
            // its closing record in it, so the two cases cannot be confused.
            m.classList.clear();
        }
    }
    if (m.classList.empty()) {
        error = path + ": the class list has no closing record";
        return nullptr;
    }
    auto offers = [&m](const MoaId& classId, const MoaId& interfaceId) {
        return std::any_of(m.classList.begin(), m.classList.end(), [&](const auto& record) {
            return SameId(record.classId, classId) && SameId(record.interfaceId, interfaceId);
        });
    };
    // The first class listed with IMoaRegister is taken; later ones are ignored.
    auto registerRecord = std::find_if(m.classList.begin(), m.classList.end(), [](const auto& r) {
        return SameId(r.interfaceId, moa_ids::kIMoaRegister);
    });
    if (registerRecord == m.classList.end()) {
        error = path + ": no class offers IMoaRegister";
        return nullptr;
    }
    m.registerClass = registerRecord->classId;

    // 3. Registration through a CRegister instance.
    if (!xtra->Register(error)) {
        error = path + ": " + error;
        return nullptr;
    }
    const Registration& r = m.registry.registration;
    // The registry objects noted what Register did, and that is checked here instead of trusting
    // its result code. Comparing the dictionary by address shows that the module passed on the one
    // it was given.
    if (r.addCalls != 1 || !SameId(r.interfaceId, moa_ids::kIMoaDrxLingo) ||
        r.xtraDict != m.xtraDict()) {
        error = path +
                ": Register did not add one registry entry for IMoaDrxLingo in the library's "
                "dictionary";
        return nullptr;
    }
    // The class to create objects from is the one named in the registry entry. It must also appear
    // in the class list with both interfaces, because CreateLingoInstance asks for both.
    m.lingoClass = r.classId;
    if (!offers(m.lingoClass, moa_ids::kIMoaInitFromDict) ||
        !offers(m.lingoClass, moa_ids::kIMoaDrxLingo)) {
        error = path + ": the registered class does not list IMoaInitFromDict and IMoaDrxLingo";
        return nullptr;
    }
    if (r.puts.size() != 1 || r.puts[0].key != "msgTable" || r.puts[0].type != kMsgTableType ||
        r.puts[0].size != 0) {
        error =
            path + ": Register did not publish one method table under \"msgTable\", type 9, size 0";
        return nullptr;
    }

    // 4. The method table.
    m.text = r.puts[0].text;
    if (!ParseMethodTable(m.text, m.lingoName, m.methods, error)) {
        error = path + ": " + error;
        return nullptr;
    }

    // The instance on which global handlers are called.
    if (!xtra->CreateLingoInstance(m.globals, error)) {
        error = path + ": the instance for global handlers: " + error;
        return nullptr;
    }
    // Set only after success: CreateLingoInstance has already cleaned up when it fails, and the
    // destructor must not drop that instance again.
    m.hasGlobals = true;
    return xtra;
}

// Makes a short-lived instance of the registration class, calls Register on it and takes it down
// again. What Register did stays in m.registry, where LoadModule reads it.
bool LoadedXtra::Register(std::string& error) {
    Module& m = *module_;
    ClassDestroyFn destroy = nullptr;
    InstanceHeader* instance = CreateInstance(m.registerClass, destroy, error);
    if (instance == nullptr) {
        error = "the registration class: " + error;
        return false;
    }
    // Declared before the interface is obtained, so it runs after the interface's release: the
    // instance must still exist while its interface is being released.
    const ScopeExit dropInstance([this, destroy, instance] {
        destroy(instance);
        host_.FreeInstance(instance);
    });
    InterfaceObject* iface = nullptr;
    const MoaError built =
        m.getInterface(instance, &m.registerClass, &moa_ids::kIMoaRegister, &iface);
    MoaError registered = kMoaOk;
    if (built == kMoaOk && iface != nullptr) {
        const ScopeExit releaseInterface([this, iface] { ReleaseLast(iface, "IMoaRegister"); });
        const auto* methods = static_cast<const IMoaRegisterMethods*>(iface->methods);
        registered = methods->Register(iface, m.registry.registry(), m.xtraDict());
    }
    // Counted after the interface is released, so a reference given back during that release is
    // not held against the module. A leftover one is a violation, and does not by itself fail the
    // load.
    if (m.registry.registration.entryRefs != 0) {
        host_.AddViolation("Register kept " + std::to_string(m.registry.registration.entryRefs) +
                           " references to the registry entry");
    }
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
    // Used for other interfaces too, IMoaRegister and IMoaInitFromDict among them, so it relies on
    // Release having the same place in each method table. No other entry may be called through
    // this cast.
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
    // The module states the instance size and supplies the create and destroy functions; the host
    // allocates the memory. A caller that gets an instance must call destroy first and
    // FreeInstance second.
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
    // Clears whatever the caller passed, so that cleaning up after a failure cannot act on old
    // pointers.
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
    // Reached by each failure after the instance was created. The drop leaves `error` alone, so
    // the caller still gets the step that failed.
    DropInstance(instance, "a half-made instance");
    return false;
}

void LoadedXtra::DropInstance(Instance& instance, const std::string& what) {
    // The order matters: interfaces first, then destroy, then the memory, since each step needs
    // what the next one takes away.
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
    const LoadGuard guard(m.path);
    // Ends because DropObject erases the entry before anything else is done with it. The ID is
    // passed by value, so erasing the entry does not disturb it.
    while (!m.objects.empty()) {
        DropObject(m.objects.begin()->first);
    }
    if (m.hasGlobals) {
        DropInstance(m.globals, "the instance for global handlers");
        m.hasGlobals = false;
    }
    // Null when the load stopped before this entry was found. It is asked after the drops above,
    // when a module that still refuses to unload is holding something, and the answer is recorded
    // without stopping the unload.
    if (m.canUnloadNow != nullptr) {
        const MoaError answer = m.canUnloadNow();
        if (answer != kMoaOk) {
            host_.AddViolation("DLLCANUNLOADNOW answered " + Code(answer) +
                               " with every object dropped");
        }
    }
    // Last, because the steps above run the module's code, and inside the guard's lifetime, so the
    // unload is covered too.
    m.library.reset();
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
        // The first match in declaration order wins, and global handlers are searched along with
        // object methods. The pointer points into the method list, so it must not outlive this
        // LoadedXtra.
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
    // Method 0 is called without arguments as part of making the object. It needs the object in
    // the map first, since calls find it by ID, and its answer is not looked at.
    CallMethod(id, 0, {});
    return id;
}

std::size_t LoadedXtra::DeclaredCount(std::int32_t method, std::size_t given) const {
    const auto& methods = module_->methods;
    if (method < 0 || static_cast<std::size_t>(method) >= methods.size()) {
        return given;
    }
    // Takes the larger count: with three declared and one given the answer is 3, with five given
    // it is 5. Numbers outside the table, which callers may pass, declare nothing and keep the
    // given count.
    return std::max(given, methods[static_cast<std::size_t>(method)].argTypes.size());
}

namespace {

bool BeginOn(StrictHost& host, StrictHost::PreparedCall& call, InterfaceObject* drxLingo,
             std::int32_t method, const ObjectRef* me, std::span<const Value> args, Value* lender,
             std::size_t minArgs) {
    // With a lender, the call works on the caller's own values instead of `args`, which then
    // supplies only the count. The lender must point to at least that many values.
    if (lender != nullptr) {
        return host.BeginLendingCall(call, drxLingo, method, me,
                                     std::span<Value>(lender, args.size()), minArgs);
    }
    return host.BeginCall(call, drxLingo, method, me, args, minArgs);
}

}  // namespace

bool LoadedXtra::PrepareMethod(StrictHost::PreparedCall& call, std::uint32_t object,
                               std::int32_t method, std::span<const Value> args, Value* lender) {
    auto it = module_->objects.find(object);
    if (it == module_->objects.end()) {
        host_.AddViolation("method " + std::to_string(method) + ": no object " +
                           std::to_string(object));
        return false;
    }
    const ObjectRef me{object};
    // The extra 1 is for the object itself, which the declared types leave out: a method declaring
    // two arguments gets a minimum of 3. PrepareGlobal passes no object and adds nothing.
    return BeginOn(host_, call, it->second.drxLingo, method, &me, args, lender,
                   1 + DeclaredCount(method, args.size()));
}

bool LoadedXtra::PrepareGlobal(StrictHost::PreparedCall& call, std::int32_t method,
                               std::span<const Value> args, Value* lender) {
    Module& m = *module_;
    if (!m.hasGlobals) {
        host_.AddViolation("method " + std::to_string(method) +
                           ": no instance for global handlers");
        return false;
    }
    return BeginOn(host_, call, m.globals.drxLingo, method, nullptr, args, lender,
                   DeclaredCount(method, args.size()));
}

Value LoadedXtra::Finish(StrictHost::PreparedCall& call, MoaError code) {
    // The call is ended whatever the code was, and its answer is returned even beside a violation.
    Value answer = host_.EndCall(call, code);
    if (code != kMoaOk) {
        host_.AddViolation("method " + std::to_string(call.method) + ": Call answered " +
                           Code(code) + " instead of 0");
    }
    return answer;
}

void LoadedXtra::DropObject(std::uint32_t object) {
    auto it = module_->objects.find(object);
    if (it == module_->objects.end()) {
        host_.AddViolation("DropObject: no object " + std::to_string(object));
        return;
    }
    // Copied out and erased first, so the ID is already unknown while the module's release and
    // destroy code runs.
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
    return host::ReadVersionRecord(path, error);
}

}  // namespace ferrodex::host
