#!/usr/bin/python3
"""A small GigE Vision camera for the live tests, on 127.0.0.1 only.

It answers the control requests a GenICam client makes of a GigE Vision device
(discovery, register reads and writes, memory reads serving its own GenICam
XML, control privilege with heartbeat) on UDP port 3956, and streams Mono16
frames of a known content to the stream destination the client sets. A given
fraction of data packets is dropped on first send, chosen by a seeded random
generator so that a test can tell which; packet resend requests are answered
from the frames kept, unless --no-resend, where the camera does not offer
resend and ignores such requests.

Prints "ready" on stdout once it listens; logs on stderr every packet left
out ("dropped BLOCK PACKET") and resent ("resent BLOCK PACKET"), and every
request it does not know. A port
3956 on 127.0.0.1 already taken is exit status 1, never shared.
"""
import argparse
import os
import socket
import struct
import sys
import threading
import time

import numpy as np

HOST = "127.0.0.1"
CONTROL_PORT = 3956
WIDTH, HEIGHT = 320, 256
MONO16 = 0x01100007
FRAMES_PER_SECOND = 100
KEPT_FRAMES = 32  # frames whose packets can still be asked for again

# Control commands and their acknowledgements.
DISCOVERY, READREG, WRITEREG, READMEM, WRITEMEM = 0x0002, 0x0080, 0x0082, 0x0084, 0x0086
PACKETRESEND = 0x0040
SUCCESS, NOT_IMPLEMENTED, INVALID_PARAMETER, INVALID_ADDRESS, WRITE_PROTECT, BAD_ALIGNMENT, \
    ACCESS_DENIED = 0x0000, 0x8001, 0x8002, 0x8003, 0x8004, 0x8005, 0x8006
ACK_REQUIRED = 0x01
MAX_READMEM = 536

# Bootstrap registers.
VERSION, DEVICE_MODE, MAC_HIGH, MAC_LOW = 0x0000, 0x0004, 0x0008, 0x000C
IP_OPTIONS, IP_CURRENT, CURRENT_IP, SUBNET = 0x0010, 0x0014, 0x0024, 0x0034
VENDOR, MODEL, DEVICE_VERSION, SERIAL = 0x0048, 0x0068, 0x0088, 0x00D8
FIRST_URL, INTERFACES = 0x0200, 0x0600
MESSAGE_CHANNELS, STREAM_CHANNELS = 0x0900, 0x0904
CAPABILITY, HEARTBEAT, TICKS_HIGH, TICKS_LOW = 0x0934, 0x0938, 0x093C, 0x0940
PRIVILEGE = 0x0A00
STREAM_PORT, PACKET_SIZE, PACKET_DELAY, STREAM_ADDRESS, SOURCE_PORT = 0x0D00, 0x0D04, 0x0D08, 0x0D18, 0x0D1C
CAPABILITY_SERIAL, CAPABILITY_RESEND, CAPABILITY_WRITEMEM = 1 << 30, 1 << 2, 1 << 1
FIRE_TEST_PACKET = 1 << 31

# The camera's own registers, named in its XML.
REG_WIDTH, REG_HEIGHT, REG_OFFSET_X, REG_OFFSET_Y = 0x4000, 0x4004, 0x4008, 0x400C
REG_PIXEL_FORMAT, REG_PAYLOAD, REG_MODE, REG_START, REG_STOP = 0x4010, 0x4014, 0x4018, 0x401C, 0x4020
XML_ADDRESS = 0x10000
MEMORY_SIZE = 0x20000

WRITABLE = {PRIVILEGE, HEARTBEAT, STREAM_PORT, PACKET_SIZE, PACKET_DELAY, STREAM_ADDRESS,
            REG_PIXEL_FORMAT, REG_MODE, REG_START, REG_STOP}

# Stream packets: IP, UDP and stream headers count in the packet size.
IP_UDP_HEADERS, STREAM_HEADER = 28, 8
LEADER, TRAILER, DATA = 1, 2, 3
IMAGE = 0x0001


def log(text):
    """One line on stderr in one write: the sending and the control threads
    both log, and their lines must not interleave."""
    os.write(2, (text + "\n").encode())


def register_xml(name, address, access="RO"):
    return (f'  <IntReg Name="{name}"><Address>0x{address:X}</Address><Length>4</Length>'
            f'<AccessMode>{access}</AccessMode><pPort>Device</pPort><Sign>Unsigned</Sign>'
            f'<Endianess>BigEndian</Endianess></IntReg>\n')


def string_xml(name, address, length):
    return (f'  <StringReg Name="{name}"><Address>0x{address:X}</Address><Length>{length}</Length>'
            f'<AccessMode>RO</AccessMode><pPort>Device</pPort></StringReg>\n')


def command_xml(name, register):
    return (f'  <Command Name="{name}"><pValue>{name}Register</pValue><CommandValue>1</CommandValue></Command>\n'
            + register_xml(name + "Register", register, "WO"))


def enumeration_xml(name, register, entries):
    listed = "".join(f'<EnumEntry Name="{n}"><Value>{v}</Value></EnumEntry>' for n, v in entries)
    return (f'  <Enumeration Name="{name}">{listed}<pValue>{name}Register</pValue></Enumeration>\n'
            + register_xml(name + "Register", register, "RW"))


def genicam_xml():
    features = ["DeviceVendorName", "DeviceModelName", "DeviceVersion", "DeviceSerialNumber", "Width",
                "Height", "OffsetX", "OffsetY", "PixelFormat", "PayloadSize", "AcquisitionMode",
                "AcquisitionStart", "AcquisitionStop", "GevSCPHostPort", "GevSCDA", "GevSCPSPacketSize",
                "GevSCPD"]
    body = "".join(f"<pFeature>{f}</pFeature>" for f in features)
    return ('<?xml version="1.0" encoding="utf-8"?>\n'
            '<RegisterDescription ModelName="Y16Test" VendorName="y16index" StandardNameSpace="GEV" '
            'SchemaMajorVersion="1" SchemaMinorVersion="1" SchemaSubMinorVersion="0" MajorVersion="1" '
            'MinorVersion="0" SubMinorVersion="0" ProductGuid="7D1F16A0-0000-4000-8000-000000000016" '
            'VersionGuid="7D1F16A0-0000-4000-8000-000000000001" '
            'xmlns="http://www.genicam.org/GenApi/Version_1_1">\n'
            f'  <Category Name="Root" NameSpace="Standard">{body}</Category>\n'
            + string_xml("DeviceVendorName", VENDOR, 32) + string_xml("DeviceModelName", MODEL, 32)
            + string_xml("DeviceVersion", DEVICE_VERSION, 32) + string_xml("DeviceSerialNumber", SERIAL, 16)
            + register_xml("Width", REG_WIDTH) + register_xml("Height", REG_HEIGHT)
            + register_xml("OffsetX", REG_OFFSET_X) + register_xml("OffsetY", REG_OFFSET_Y)
            + enumeration_xml("PixelFormat", REG_PIXEL_FORMAT, [("Mono16", MONO16)])
            + register_xml("PayloadSize", REG_PAYLOAD)
            + enumeration_xml("AcquisitionMode", REG_MODE, [("Continuous", 0)])
            + command_xml("AcquisitionStart", REG_START) + command_xml("AcquisitionStop", REG_STOP)
            + register_xml("GevSCPHostPort", STREAM_PORT, "RW") + register_xml("GevSCDA", STREAM_ADDRESS, "RW")
            + register_xml("GevSCPSPacketSize", PACKET_SIZE, "RW") + register_xml("GevSCPD", PACKET_DELAY, "RW")
            + '  <Port Name="Device" NameSpace="Standard"/>\n'
            '</RegisterDescription>\n').encode()


def frame(block):
    """The frame of stream block `block`: a fixed picture, brighter by the
    block's number, with the number itself in the first sample."""
    picture = np.random.default_rng(16).integers(2000, 6000, (HEIGHT, WIDTH), dtype=np.uint16)
    picture += np.uint16(block % 1000)
    picture[0, 0] = block
    return picture


def dropped_packets(block, count, fraction, seed):
    """The data packets (1..count) of block `block` left out on first send."""
    chosen = np.random.default_rng([seed, block]).random(count) < fraction
    return {int(i) + 1 for i in np.flatnonzero(chosen)}


class Camera:
    def __init__(self, control, drop, seed, resend, serial):
        self.control, self.drop, self.seed, self.resend = control, drop, seed, resend
        self.stream = socket.socket(socket.AF_INET, socket.SOCK_DGRAM)
        self.stream.bind((HOST, 0))
        self.memory = bytearray(MEMORY_SIZE)
        self.lock = threading.Lock()
        self.kept = {}  # block -> its packets, leader first
        self.streaming = None
        self.controller, self.last_heard = None, 0.0
        xml = genicam_xml()
        self.memory[XML_ADDRESS:XML_ADDRESS + len(xml)] = xml
        url = f"Local:y16test.xml;{XML_ADDRESS:X};{len(xml):X}".encode()
        self.memory[FIRST_URL:FIRST_URL + len(url)] = url
        for address, text in [(VENDOR, "y16index"), (MODEL, "GigE Vision test camera"),
                              (DEVICE_VERSION, "1.0"), (SERIAL, serial)]:
            self.memory[address:address + len(text)] = text.encode()
        for address, value in [
                (VERSION, 0x00010002), (DEVICE_MODE, 0x80000001), (MAC_HIGH, 0x0002), (MAC_LOW, 0x00001601),
                (IP_OPTIONS, 0x00000007), (IP_CURRENT, 0x00000006), (CURRENT_IP, 0x7F000001),
                (SUBNET, 0xFF000000), (INTERFACES, 1), (MESSAGE_CHANNELS, 0), (STREAM_CHANNELS, 1),
                (CAPABILITY, CAPABILITY_SERIAL | CAPABILITY_WRITEMEM | (CAPABILITY_RESEND if resend else 0)),
                (HEARTBEAT, 3000),
                (TICKS_HIGH, 0), (TICKS_LOW, 1000000000), (PACKET_SIZE, 1500),
                (SOURCE_PORT, self.stream.getsockname()[1]),
                (REG_WIDTH, WIDTH), (REG_HEIGHT, HEIGHT), (REG_PIXEL_FORMAT, MONO16),
                (REG_PAYLOAD, WIDTH * HEIGHT * 2)]:
            self.store(address, value)

    def load(self, address):
        return struct.unpack_from(">I", self.memory, address)[0]

    def store(self, address, value):
        struct.pack_into(">I", self.memory, address, value)

    def serve(self):
        while True:
            request, peer = self.control.recvfrom(2048)
            if len(request) < 8 or request[0] != 0x42:
                log(f"not a control request from {peer}: {request[:16].hex()}")
                continue
            flags, command, length, request_id = struct.unpack_from(">BHHH", request, 1)
            payload = request[8:8 + length]
            with self.lock:
                status, answer = self.answer(command, payload, peer)
            if status is not None and flags & ACK_REQUIRED:
                self.control.sendto(struct.pack(">HHHH", status, command + 1, len(answer), request_id) + answer,
                                    peer)

    def answer(self, command, payload, peer):
        """The status and payload of the acknowledgement; None for none."""
        if command == DISCOVERY:
            return SUCCESS, bytes(self.memory[:0xF8])
        if command == PACKETRESEND:
            self.resend_packets(payload)
            return None, b""
        if command == READREG:
            values = b""
            for (address,) in struct.iter_unpack(">I", payload[:len(payload) // 4 * 4]):
                problem = self.check(address, 4)
                if problem:
                    return problem, values
                values += struct.pack(">I", self.load(address))
            self.heard_from(peer)
            return SUCCESS, values
        if command == WRITEREG:
            written = 0
            for address, value in struct.iter_unpack(">II", payload[:len(payload) // 8 * 8]):
                problem = self.check(address, 4) or self.write(address, value, peer)
                if problem:
                    return problem, struct.pack(">HH", 0, written)
                written += 1
            self.heard_from(peer)
            return SUCCESS, struct.pack(">HH", 0, written)
        if command == WRITEMEM and len(payload) >= 4:
            # Memory writes reach the same registers, a word at a time.
            (address,), data = struct.unpack_from(">I", payload), payload[4:]
            problem, written = self.check(address, len(data)), 0
            while not problem and written < len(data):
                problem = self.write(address + written, struct.unpack_from(">I", data, written)[0], peer)
                written += 0 if problem else 4
            self.heard_from(peer)
            return problem or SUCCESS, struct.pack(">HH", 0, written)
        if command == READMEM and len(payload) >= 8:
            address, count = struct.unpack_from(">IxxH", payload)
            problem = self.check(address, count) or (INVALID_PARAMETER if count > MAX_READMEM else 0)
            if problem:
                return problem, b""
            self.heard_from(peer)
            return SUCCESS, struct.pack(">I", address) + bytes(self.memory[address:address + count])
        log(f"unknown command 0x{command:04x} from {peer}: {payload.hex()}")
        return NOT_IMPLEMENTED, b""

    def check(self, address, count):
        if address % 4 or count % 4:
            return BAD_ALIGNMENT
        return INVALID_ADDRESS if address + count > MEMORY_SIZE else 0

    def controlled_by_another(self, peer):
        expired = time.monotonic() - self.last_heard > self.load(HEARTBEAT) / 1000
        return self.controller not in (None, peer) and not expired

    def heard_from(self, peer):
        if peer == self.controller:
            self.last_heard = time.monotonic()

    def write(self, address, value, peer):
        """Writes one register; the status when refused, 0 when done."""
        if address not in WRITABLE:
            log(f"write of 0x{value:08x} to read-only 0x{address:04x}")
            return WRITE_PROTECT
        # Only the application holding control changes the camera; anyone may
        # take control once the holder's heartbeat has lapsed.
        if self.controlled_by_another(peer):
            log(f"write of 0x{address:04x} from {peer} refused: {self.controller} has control")
            return ACCESS_DENIED
        if address == PRIVILEGE:
            self.controller = peer if value & 0x3 else None
            self.last_heard = time.monotonic()
        elif address == REG_PIXEL_FORMAT and value != MONO16:
            return INVALID_PARAMETER
        elif address == PACKET_SIZE and value & FIRE_TEST_PACKET:
            value &= ~FIRE_TEST_PACKET
            size = (value & 0xFFFF) - IP_UDP_HEADERS
            self.stream.sendto(bytes(max(size, 0)), self.destination())
        elif address == REG_START and value == 1:
            self.start()
        elif address == REG_STOP and value == 1:
            self.stop()
        self.store(address, value)
        return 0

    def destination(self):
        return socket.inet_ntoa(struct.pack(">I", self.load(STREAM_ADDRESS))), self.load(STREAM_PORT) & 0xFFFF

    def start(self):
        if self.streaming is None:
            self.streaming = threading.Event()
            threading.Thread(target=self.send_frames, args=(self.streaming,), daemon=True).start()

    def stop(self):
        if self.streaming is not None:
            log("stopped")
            self.streaming.set()
            self.streaming = None

    def packets(self, block):
        """Leader, data packets and trailer of one frame."""
        data = frame(block).astype("<u2").tobytes()
        room = (self.load(PACKET_SIZE) & 0xFFFF) - IP_UDP_HEADERS - STREAM_HEADER
        chunks = [data[i:i + room] for i in range(0, len(data), room)]
        header = lambda kind, packet: struct.pack(">HHI", 0, block, kind << 24 | packet)
        now = time.monotonic_ns()
        leader = header(LEADER, 0) + struct.pack(">HHIIIIIIIHH", 0, IMAGE, now >> 32, now & 0xFFFFFFFF, MONO16,
                                                  WIDTH, HEIGHT, 0, 0, 0, 0)
        trailer = header(TRAILER, len(chunks) + 1) + struct.pack(">HHI", 0, IMAGE, HEIGHT)
        return [leader] + [header(DATA, i + 1) + c for i, c in enumerate(chunks)] + [trailer]

    def send_frames(self, stopped):
        block = 0
        while not stopped.wait(1 / FRAMES_PER_SECOND):
            block = block % 0xFFFF + 1  # block 0 is not a frame's
            with self.lock:
                to = self.destination()
                packets = self.packets(block)
                self.kept[block] = packets
                self.kept.pop((block - KEPT_FRAMES - 1) % 0xFFFF + 1, None)
            left_out = dropped_packets(block, len(packets) - 2, self.drop, self.seed)
            for number, packet in enumerate(packets):
                if number in left_out:
                    log(f"dropped {block} {number}")
                else:
                    self.stream.sendto(packet, to)

    def resend_packets(self, payload):
        if not self.resend or len(payload) < 12:
            return
        _, block, first, last = struct.unpack_from(">HHII", payload)
        first, last = first & 0xFFFFFF, last & 0xFFFFFF
        packets = self.kept.get(block, [])
        for number in range(first, min(last, len(packets) - 1) + 1):
            log(f"resent {block} {number}")  # first: the log lists every packet that may have arrived
            self.stream.sendto(packets[number], self.destination())


def main():
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("--drop", type=float, default=0.0, help="fraction of data packets left out on first send")
    parser.add_argument("--seed", type=int, default=1, help="seed of the choice of packets left out")
    parser.add_argument("--no-resend", action="store_true", help="offer no packet resend and ignore its requests")
    parser.add_argument("--serial", default="Y16-0001")
    args = parser.parse_args()
    control = socket.socket(socket.AF_INET, socket.SOCK_DGRAM)
    try:
        control.bind((HOST, CONTROL_PORT))  # never shared: no SO_REUSEADDR
    except OSError as error:
        sys.exit(f"gige_camera: cannot listen on {HOST}:{CONTROL_PORT}: {error.strerror} "
                 "(another camera is running there)")
    camera = Camera(control, args.drop, args.seed, not args.no_resend, args.serial)
    print("ready", flush=True)
    camera.serve()


if __name__ == "__main__":
    main()
