"""N Tavix exchanges through the Python package, as `velmar tavix --repeat N --interval 0`
makes its poll in bench/run: command 2 to address 0, binary format, CRC16, no retries.
Prints the exchanges that failed and the loop's time per exchange.

    PYTHONPATH=BUILD/python python3 python_exchanges.py PORT N
"""

import sys
import time

import velmar


def main() -> int:
    port_name, count = sys.argv[1], int(sys.argv[2])
    failed = 0
    with velmar.open_port(port_name, format="binary", verify="crc16", retries=0) as port:
        start = time.perf_counter()
        for _ in range(count):
            try:
                port.tavix(0, 2)
            except velmar.VelmarError:
                failed += 1
        elapsed = time.perf_counter() - start
    print(f"{count} exchanges, {failed} failed, {elapsed / count * 1e6:.1f} us each in the loop")
    return 0


if __name__ == "__main__":
    sys.exit(main())
