#!/usr/bin/env python3.11
"""A real S3-compatible server for tests: moto on a free loopback port with request
signatures checked, one bucket, and one IAM user allowed to use it.

Prints one JSON line: {"endpoint", "bucket", "access_key", "secret_key", "session":
{"access_key", "secret_key", "token"}}. Then answers commands, one JSON object
per line on standard input, with one JSON line each:
  {"op": "get", "key": K}            -> {"exists": true, "size": N, "sha256": HEX} or {"exists": false}
  {"op": "put", "key": K, "hex": H}  -> {"ok": true}   (the object's bytes in hexadecimal)
  {"op": "keys"}                     -> {"keys": [K, ...]}
The server stops when standard input ends, so it never outlives the test that started it.
With "--check" it only reports whether moto and boto3 can be imported (exit status 0).
"""
import hashlib
import json
import os
import socket
import subprocess
import sys
import time

# Requests served before signatures are checked: exactly the four set-up calls below.
SETUP_REQUESTS = 4
BUCKET = "tev-media-test"
POLICY = json.dumps({"Version": "2012-10-17",
                     "Statement": [{"Effect": "Allow", "Action": "*", "Resource": "*"}]})


def free_port():
    with socket.socket() as s:
        s.bind(("127.0.0.1", 0))
        return s.getsockname()[1]


def listens_itself(process, port):
    """Whether the socket listening on the port is the process's own: a server of another
    test running at the same time may have been given the same free port and taken it first."""
    try:
        with open("/proc/net/tcp", encoding="ascii") as table:
            inodes = [fields[9] for fields in (line.split() for line in table.readlines()[1:])
                      if fields[3] == "0A" and int(fields[1].split(":")[1], 16) == port]
        descriptors = os.listdir(f"/proc/{process.pid}/fd")
    except OSError:  # nothing to tell by here: the server is taken as its own while it runs
        return process.poll() is None
    sockets = {f"socket:[{inode}]" for inode in inodes}
    for fd in descriptors:
        try:
            if os.readlink(f"/proc/{process.pid}/fd/{fd}") in sockets:
                return True
        except OSError:  # a descriptor closed while looked at
            pass
    return False


def wait_listening(port, process, deadline):
    while time.monotonic() < deadline:
        if process.poll() is not None:
            return False
        try:
            with socket.create_connection(("127.0.0.1", port), timeout=0.5):
                return listens_itself(process, port)
        except OSError:
            time.sleep(0.05)
    return False


def start_moto():
    env = dict(os.environ, INITIAL_NO_AUTH_ACTION_COUNT=str(SETUP_REQUESTS))
    for _ in range(3):
        port = free_port()
        process = subprocess.Popen(
            [sys.executable, "-m", "moto.server", "-H", "127.0.0.1", "-p", str(port)],
            env=env, stdin=subprocess.DEVNULL, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
        if wait_listening(port, process, time.monotonic() + 30):
            return process, port
        stop(process)
    raise SystemExit("moto server did not start")


def stop(process):
    process.terminate()
    try:
        process.wait(timeout=5)
    except subprocess.TimeoutExpired:
        process.kill()
        process.wait()


def client(service, endpoint, access_key="setup", secret_key="setup", token=None):
    import boto3
    from botocore.config import Config
    return boto3.client(service, endpoint_url=endpoint, region_name="us-east-1",
                        aws_access_key_id=access_key, aws_secret_access_key=secret_key,
                        aws_session_token=token,
                        config=Config(s3={"addressing_style": "path"}, retries={"max_attempts": 1}))


def answer(s3, command):
    op, key = command["op"], command.get("key")
    if op == "get":
        try:
            body = s3.get_object(Bucket=BUCKET, Key=key)["Body"].read()
        except s3.exceptions.NoSuchKey:
            return {"exists": False}
        return {"exists": True, "size": len(body), "sha256": hashlib.sha256(body).hexdigest()}
    if op == "put":
        s3.put_object(Bucket=BUCKET, Key=key, Body=bytes.fromhex(command["hex"]))
        return {"ok": True}
    if op == "keys":
        listing = s3.list_objects_v2(Bucket=BUCKET)
        return {"keys": [item["Key"] for item in listing.get("Contents", [])]}
    return {"error": f"unknown command {op}"}


def main():
    if sys.argv[1:] == ["--check"]:
        import boto3  # noqa: F401
        import moto.server  # noqa: F401
        return
    process, port = start_moto()
    try:
        endpoint = f"http://127.0.0.1:{port}"
        iam = client("iam", endpoint)
        iam.create_user(UserName="tev")
        iam.put_user_policy(UserName="tev", PolicyName="all", PolicyDocument=POLICY)
        key = iam.create_access_key(UserName="tev")["AccessKey"]
        access_key, secret_key = key["AccessKeyId"], key["SecretAccessKey"]
        client("s3", endpoint).create_bucket(Bucket=BUCKET)
        user_iam = client("iam", endpoint, access_key, secret_key)
        trust = json.dumps({"Version": "2012-10-17", "Statement": [
            {"Effect": "Allow", "Principal": {"AWS": "*"}, "Action": "sts:AssumeRole"}]})
        role = user_iam.create_role(RoleName="tev-media", AssumeRolePolicyDocument=trust)["Role"]
        user_iam.put_role_policy(RoleName="tev-media", PolicyName="all", PolicyDocument=POLICY)
        session = client("sts", endpoint, access_key, secret_key).assume_role(
            RoleArn=role["Arn"], RoleSessionName="tev")["Credentials"]
        s3 = client("s3", endpoint, access_key, secret_key)
        print(json.dumps({"endpoint": endpoint, "bucket": BUCKET, "access_key": access_key,
                          "secret_key": secret_key,
                          "session": {"access_key": session["AccessKeyId"],
                                      "secret_key": session["SecretAccessKey"],
                                      "token": session["SessionToken"]}}), flush=True)
        for line in sys.stdin:
            if line.strip():
                print(json.dumps(answer(s3, json.loads(line))), flush=True)
    finally:
        stop(process)


if __name__ == "__main__":
    main()
