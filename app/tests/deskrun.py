"""What the whole-program tests share: the failures they collect, a scratch folder with a
home of its own, the environment qvdesk runs in there, its test-hook script, and the
checks every run of the program has to pass."""
import json
import os
import shutil
import signal
import subprocess
import sys
import tempfile
import time

SRC = os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "..")
# The longest one step may take (a run to its end, a file it writes, the service's start
# line) on a machine loaded to several times its cores. Every wait ends as soon as what
# it waits for happens or its process ends; the limit only ends a hang.
WAIT_LIMIT_S = 900

failures = []


def check(cond, what):
    if not cond:
        failures.append(what)
        print("FAILED:", what)


def scratch(prefix):
    """A new scratch folder holding an empty home and a documents folder: (root, home, docs)."""
    root = tempfile.mkdtemp(prefix=prefix)
    home = os.path.join(root, "home")
    docs = os.path.join(root, "docs")
    os.makedirs(home)
    os.makedirs(docs)
    return root, home, docs


def home_env(home, base=None, **extra):
    """base (this process's environment unless given) with the user's folders in home and
    the shipped files beside the program, then extra."""
    env = dict(os.environ if base is None else base)
    env.update({
        "HOME": home,
        "XDG_CONFIG_HOME": os.path.join(home, ".config"),
        "XDG_DATA_HOME": os.path.join(home, ".local", "share"),
        "XDG_CACHE_HOME": os.path.join(home, ".cache"),
        "LANG": "en_US.UTF-8",
    })
    env.pop("QV_DATA_DIR", None)
    env.update(extra)
    return env


def hook(out, script, env):
    """Writes the hook script into the run's folder out; returns env pointing qvdesk at both."""
    os.makedirs(out, exist_ok=True)
    path = os.path.join(out, "script.txt")
    with open(path, "w") as f:
        f.write("\n".join(script) + "\n")
    return dict(env, QV_TEST_HOOK=path, QV_TEST_OUT=out)


def check_ended(out, rc, stderr=None):
    """A run ends well: exit code 0, no escaped exception, no failure of the hook."""
    name = os.path.basename(out)
    check(rc == 0, f"{name}: qvdesk ended with {rc}" + (f": {stderr[-2000:]}" if stderr is not None else ""))
    if stderr is not None:
        check("terminate called" not in stderr, f"{name}: an exception escaped")
    fail = os.path.join(out, "hook-failure.txt")
    said = open(fail).read() if os.path.exists(fail) else ""
    check(not os.path.exists(fail), f"{name}: the test hook failed {said}")


def finish_session(out, proc, timeout):
    """A run started in a session of its own ends within timeout, checked as check_ended
    does; one that does not is killed with its X server. True when it ended."""
    try:
        rc = proc.wait(timeout=timeout)
    except subprocess.TimeoutExpired:
        os.killpg(proc.pid, signal.SIGKILL)
        proc.wait()
        check(False, f"{os.path.basename(out)}: qvdesk still running after {timeout} s")
        return False
    check_ended(out, rc)
    return True


def run(qvdesk, out, script, env, args=(), timeout=WAIT_LIMIT_S):
    """qvdesk run to its end on script with its output kept, checked as check_ended does."""
    proc = subprocess.run([qvdesk, *args], env=hook(out, script, env), capture_output=True, text=True, timeout=timeout)
    check_ended(out, proc.returncode, proc.stderr)
    return proc


USE_XVFB = shutil.which("xvfb-run") is not None and os.environ.get("QV_WHOLE_OFFSCREEN") != "1"


def on_display(env):
    """env set for the display the runs use: Xvfb where it is installed, else offscreen.
    Returns env."""
    if USE_XVFB:
        env.pop("QT_QPA_PLATFORM", None)
        # No OpenGL: under Xvfb Mesa's driver would leave an allocation LeakSanitizer reports.
        env["QT_XCB_GL_INTEGRATION"] = "none"
    else:
        env["QT_QPA_PLATFORM"] = "offscreen"
    return env


def displayed(cmd):
    """The command run on that display."""
    return ["xvfb-run", "-a", "-s", "-screen 0 1600x1200x24", *cmd] if USE_XVFB else list(cmd)


def start_session(root, qvdesk, name, script, env):
    """qvdesk on the display in a session of its own, running script; (its output folder,
    the process)."""
    out = os.path.join(root, name)
    return out, subprocess.Popen(displayed([qvdesk]), env=hook(out, script, env), start_new_session=True)


def wait_for(cond, proc=None, seconds=WAIT_LIMIT_S):
    """Until cond holds, proc (when given) ends or seconds pass; cond's last answer."""
    deadline = time.time() + seconds
    while time.time() < deadline and (proc is None or proc.poll() is None):
        if cond():
            return True
        time.sleep(0.2)
    return cond()


def read_state(out, file):
    """A state file the hook wrote; a missing one fails the check and reads as empty."""
    path = os.path.join(out, file)
    if not os.path.exists(path):
        check(False, f"{os.path.basename(out)}/{file} written")
        return {"seats": {}, "plan": {}, "notices": [], "errors": [], "asked": [], "unsent": None}
    with open(path, encoding="utf-8") as f:
        return json.load(f)


def start_service(service_dir, users=None, port=None, log_name="server.log"):
    """The online service on the folder's database, "boss" its administrator; users, when
    given, are written as its accounts. (process, open log, its address or "" when it did
    not start)."""
    if users is not None:
        with open(os.path.join(service_dir, "users.json"), "w") as f:
            json.dump(users, f)
    log_path = os.path.join(service_dir, log_name)
    log = open(log_path, "w")
    args = ["node", os.path.join(SRC, "server", "start.js"), "--db", os.path.join(service_dir, "db.sqlite"),
            "--users", os.path.join(service_dir, "users.json"), "--admin", "boss"]
    if port is not None:
        args += ["--port", str(port)]
    proc = subprocess.Popen(args, stdout=log, stderr=subprocess.STDOUT, cwd=os.path.join(SRC, "server"))
    url = ""
    deadline = time.time() + WAIT_LIMIT_S
    while not url and time.time() < deadline and proc.poll() is None:
        time.sleep(0.1)
        for line in open(log_path):
            if line.startswith("QV_SERVICE_URL="):
                url = line.strip()[len("QV_SERVICE_URL="):]
    check(url != "", "the service started: " + open(log_path).read())
    return proc, log, url


def stop_all(procs, service, service_log):
    """Ends the programs still running and the service, whatever the test left."""
    for p in procs:
        if p.poll() is None:
            os.killpg(p.pid, 9)
            p.wait()
    service.terminate()
    service.wait()
    service_log.close()


def online_data(root, qvdesk, url):
    """A copy of the shipped files beside qvdesk that names the service's address."""
    folder = os.path.join(root, "data-online")
    shutil.copytree(os.path.join(os.path.dirname(os.path.abspath(qvdesk)), "data"), folder)
    qvconfig = os.path.join(folder, "qvconfig.ini")
    text = open(qvconfig, encoding="utf-8").read().replace("DB_SERVICE_URL=\n", "DB_SERVICE_URL=" + url + "\n", 1)
    open(qvconfig, "w", encoding="utf-8").write(text)
    return folder


def login_home(home, user, password):
    """A home whose program remembers the service login user/password, kept readable by
    its owner only. Returns the home."""
    cfgdir = os.path.join(home, ".config", "Quorvel")
    os.makedirs(cfgdir, exist_ok=True)
    with open(os.open(os.path.join(cfgdir, "qvsecrets.ini"), os.O_WRONLY | os.O_CREAT, 0o600), "w") as f:
        f.write(f'[Secrets]\nSERVICE_USER="{user}"\nSERVICE_PASSWORD="{password}"\n')
    return home


def conclude(root, what):
    """Removes the scratch folder and exits with the verdict."""
    shutil.rmtree(root, ignore_errors=True)
    if failures:
        print(f"{len(failures)} check(s) failed")
        sys.exit(1)
    print(f"{what}: all checks passed")


def boss_and_planner(root, qvdesk, env_base, **planner_env):
    """The service on a scratch database and two programs' homes on it: A logs in as its
    administrator "boss", B as "planner" (planner_env added to B's environment).
    (service process, its open log, its folder, A's environment, B's environment)"""
    service_dir = os.path.join(root, "service")
    os.makedirs(service_dir)
    password = "pw-" + os.urandom(6).hex()
    users = {"planner": password, "boss": "boss-" + password}
    service, service_log, service_url = start_service(service_dir, users)
    data_a = online_data(os.path.join(root, "a"), qvdesk, service_url)
    data_b = online_data(os.path.join(root, "b"), qvdesk, service_url)
    env_a = home_env(login_home(os.path.join(root, "homeA"), "boss", users["boss"]), env_base, QV_DATA_DIR=data_a)
    env_b = home_env(login_home(os.path.join(root, "homeB"), "planner", password), env_base, QV_DATA_DIR=data_b,
                     **planner_env)
    return service, service_log, service_dir, env_a, env_b
